// Orders made elsewhere (online, other tills) come down so that the order history works
// offline. Their numbers read as 0 when unusable, and a missing date becomes "now".
import type { SqlValue } from '../../data';
import { isObject, jsonObject, orderNumber, text, textOrEmpty, type Snapshot } from './convert';
import { defineHandler, rowsKind, type ApplyContext, type Kind, type RowOp } from './handler';

const time = (value: unknown, _: Snapshot, context: ApplyContext) =>
  orderNumber(value) || context.now;

const clearLines: Kind = {
  type: 'lists',
  sql: 'DELETE FROM order_products WHERE order_id IN (SELECT value FROM json_each(?))',
};
const upsertLines = rowsKind(
  8,
  'INSERT INTO order_products ' +
    '(id, order_id, product_id, variant_id, title, price, quantity, metadata, created_at)',
  '(?,?,?,?,?,?,?,NULL,?)',
  ' ON CONFLICT (id) DO UPDATE SET order_id = excluded.order_id, ' +
    'product_id = excluded.product_id, variant_id = excluded.variant_id, ' +
    'title = excluded.title, price = excluded.price, quantity = excluded.quantity',
);

function lineOps(
  orderId: string,
  snapshot: Snapshot,
  createdAt: SqlValue,
  context: ApplyContext,
): RowOp[] {
  const elements = Array.isArray(snapshot.products) ? snapshot.products : [];
  const lines: RowOp[] = [];
  for (const element of elements) {
    if (!isObject(element)) continue;
    const productId = text(element.product_id);
    if (!productId) continue;
    lines.push({
      kind: upsertLines,
      values: [
        text(element.id) || context.newId(),
        orderId,
        productId,
        text(element.variant_id) || productId,
        text(element.title),
        orderNumber(element.price),
        orderNumber(element.quantity),
        createdAt,
      ],
    });
  }
  // A snapshot without lines says nothing about them: the stored ones stay.
  if (lines.length === 0) return [];
  return [{ kind: clearLines, values: [], lists: [[orderId]] }, ...lines];
}

export const ordersHandler = defineHandler('orders', {
  table: 'orders',
  columns: {
    company_id: textOrEmpty,
    shop_id: textOrEmpty,
    customer_id: text,
    reference: (v, s) => text(v) ?? textOrEmpty(s.id),
    status: (v) => text(v) ?? 'pending',
    currency: text,
    subtotal: orderNumber,
    discount_total: orderNumber,
    tax_total: orderNumber,
    amount: orderNumber,
    source: (v) => text(v) ?? 'Online',
    metadata: jsonObject,
    created_at: time,
    updated_at: time,
    customer_name: text,
    billing_status: text,
    // The platform's copy is whole: a local hold on an incomplete sale no longer applies.
    _local_error: () => null,
  },
  // A snapshot without metadata keeps what is stored.
  keepWhenNull: ['metadata'],
  extraKinds: [clearLines, upsertLines],
  afterUpsert: (id, s, row, context) => lineOps(id, s, row.created_at, context),
});
