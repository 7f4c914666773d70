import type { LocalDatabase, SqlStatement } from '../../data';
import { requeue } from '../../data';
import { metadataObject } from '../../sync/outbox';

export interface OrderSummary {
  id: string;
  reference: string;
  status: string;
  source: string;
  currency: string | null;
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  amount: number;
  billingStatus: string | null;
  customerName: string | null;
  note: string | null;
  shopId: string;
  createdAt: number;
  syncStatus: string;
  lines: { title: string | null; price: number; quantity: number }[];
  // `received` and `change` as the till recorded them in the payment's metadata; a payment
  // without them (made elsewhere) was received exactly, with no change.
  payments: { label: string; amount: number; received: number; change: number }[];
  // Why the sale has not reached the platform: the platform's own message for a rejected
  // operation, or the reason the till held it back.
  syncError: string | null;
  // A rejected operation can be sent again ("Renvoyer"); a held sale cannot, nor one the
  // platform answered with a conflict (it may hold the sale already: only the reason is shown).
  canResend: boolean;
}

export interface ListOrdersOptions {
  shopId?: string | null;
  search?: string;
  limit?: number;
}

interface OrderRow {
  id: string;
  reference: string;
  status: string;
  source: string | null;
  currency: string | null;
  subtotal: number;
  discount_total: number;
  tax_total: number;
  amount: number;
  billing_status: string | null;
  customer_name: string | null;
  metadata: string | null;
  shop_id: string;
  created_at: number;
  _sync_status: string;
  _local_error: string | null;
  joined_name: string | null;
  first_name: string | null;
  last_name: string | null;
}

// One row of the list's one statement: an order, one of its lines, one of its payments or one
// of its refused operations, told apart by `part`; the columns `c1`… hold each part's own values.
interface ListRow {
  part: 0 | 1 | 2 | 3;
  s1: number | null;
  s2: string | null;
  order_id: string;
  [column: `c${number}`]: unknown;
}

// The searched text of an order, as the index `idx_orders_history` holds it (SQLite uses an
// index's expression only for the same expression).
const SEPARATOR = '\u001f';
const SEARCHED_TEXT = "(COALESCE(k.reference, '') || char(31) || COALESCE(k.customer_name, ''))";

// Outbox states of an operation the platform refused: a rejection, or a conflict.
const UNSENT = "('failed', 'conflict')";

const blank = (v: string | null | undefined) => (v ?? '').trim() === '';

function customerNameOf(row: OrderRow): string | null {
  if (!blank(row.customer_name)) return row.customer_name;
  if (!blank(row.joined_name)) return row.joined_name;
  const joined = [row.first_name ?? '', row.last_name ?? ''].join(' ').trim();
  return joined === '' ? null : joined;
}

// A number, or a numeric text as some platforms send amounts.
function finiteOr(value: unknown, fallback: number): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n : fallback;
}

export function noteOf(metadata: string | null): string | null {
  if (metadata === null) return null;
  try {
    const note = (JSON.parse(metadata) as { note?: unknown } | null)?.note;
    return typeof note === 'string' && note.trim() !== '' ? note : null;
  } catch {
    return null;
  }
}

// The company's latest orders, newest first, with their lines and payments.
export async function listOrders(
  db: LocalDatabase,
  companyId: string,
  options: ListOrdersOptions = {},
): Promise<OrderSummary[]> {
  // The orders are picked from one index that holds, newest first, the searched text of each
  // live order (its reference and the customer name written on it, as one text), its customer
  // and its shop: only the orders kept are read whole, and a search that matches few of
  // 100,000 orders reads none of their rows and one text per order.
  const values: (string | number)[] = [companyId];
  let where = 'k.company_id = ? AND k._deleted = 0';
  if (options.shopId) {
    where += ' AND k.shop_id = ?';
    values.push(options.shopId);
  }
  const search = (options.search ?? '').trim();
  if (search !== '') {
    // What is typed is looked for as written: "%" and "_" are not wildcards here. Within the
    // one text, a match cannot span the reference and the name: the separator is never typed
    // (and a text holding it is looked for in each column).
    const own = search.includes(SEPARATOR)
      ? "(k.reference LIKE ? ESCAPE '\\' OR k.customer_name LIKE ? ESCAPE '\\')"
      : `${SEARCHED_TEXT} LIKE ? ESCAPE '\\'`;
    where +=
      ` AND (${own} OR k.customer_id IN (SELECT c.id FROM customers c WHERE c._deleted = 0 ` +
      "AND c.name LIKE ? ESCAPE '\\'))";
    const pattern = `%${search.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    values.push(...(search.includes(SEPARATOR) ? [pattern, pattern] : [pattern]), pattern);
  }
  values.push(options.limit ?? 100);
  // The orders, their lines, their payments and their refused operations in one statement: the
  // list is one read of the store, whatever the bridge's cost per call.
  const pad = (n: number) => ', NULL'.repeat(n);
  const rows = await db.select<ListRow>(
    'WITH listed AS MATERIALIZED (SELECT k.rowid AS rid, k.id AS id FROM orders k ' +
      `INDEXED BY idx_orders_history WHERE ${where} ORDER BY k.created_at DESC LIMIT ?) ` +
      // Newest first: the orders' sort key is their time negated.
      'SELECT 0 AS part, -o.created_at AS s1, NULL AS s2, o.id AS order_id, o.reference AS c1, ' +
      'o.status AS c2, o.source AS c3, o.currency AS c4, o.subtotal AS c5, ' +
      'o.discount_total AS c6, o.tax_total AS c7, o.amount AS c8, o.billing_status AS c9, ' +
      'o.customer_name AS c10, o.metadata AS c11, o.shop_id AS c12, o.created_at AS c13, ' +
      'o._sync_status AS c14, o._local_error AS c15, c.name AS c16, c.first_name AS c17, ' +
      'c.last_name AS c18 FROM orders o ' +
      'LEFT JOIN customers c ON c.id = o.customer_id AND c._deleted = 0 ' +
      'WHERE o.rowid IN (SELECT rid FROM listed) ' +
      `UNION ALL SELECT 1, created_at, id, order_id, title, price, quantity${pad(15)} ` +
      'FROM order_products WHERE order_id IN (SELECT id FROM listed) ' +
      'UNION ALL SELECT 2, created_at, NULL, order_id, treasury_account_label, method, amount, ' +
      `metadata${pad(14)} FROM payments WHERE _deleted = 0 ` +
      'AND order_id IN (SELECT id FROM listed) ' +
      // Rejected and conflicting operations of the listed orders and of their payments.
      `UNION ALL SELECT 3, NULL, NULL, o.entity_id, o.status, o.last_error${pad(16)} ` +
      `FROM _outbox o WHERE o.status IN ${UNSENT} AND o.entity = 'orders' ` +
      'AND o.entity_id IN (SELECT id FROM listed) ' +
      `UNION ALL SELECT 3, NULL, NULL, p.order_id, o.status, o.last_error${pad(16)} ` +
      `FROM _outbox o JOIN payments p ON p.id = o.entity_id WHERE o.status IN ${UNSENT} ` +
      "AND o.entity = 'payments' AND p.order_id IN (SELECT id FROM listed) " +
      'ORDER BY part, s1, s2',
    values,
  );

  const orders: OrderRow[] = [];
  const lines: { order_id: string; title: string | null; price: number; quantity: number }[] = [];
  const payments: {
    order_id: string;
    label: string | null;
    method: string;
    amount: number;
    metadata: string | null;
  }[] = [];
  const failures: { order_id: string; status: string; last_error: string | null }[] = [];
  for (const r of rows) {
    const order_id = r.order_id;
    if (r.part === 0) {
      orders.push({
        id: order_id,
        reference: r.c1 as string,
        status: r.c2 as string,
        source: r.c3 as string | null,
        currency: r.c4 as string | null,
        subtotal: r.c5 as number,
        discount_total: r.c6 as number,
        tax_total: r.c7 as number,
        amount: r.c8 as number,
        billing_status: r.c9 as string | null,
        customer_name: r.c10 as string | null,
        metadata: r.c11 as string | null,
        shop_id: r.c12 as string,
        created_at: r.c13 as number,
        _sync_status: r.c14 as string,
        _local_error: r.c15 as string | null,
        joined_name: r.c16 as string | null,
        first_name: r.c17 as string | null,
        last_name: r.c18 as string | null,
      });
    } else if (r.part === 1) {
      lines.push({
        order_id,
        title: r.c1 as string | null,
        price: r.c2 as number,
        quantity: r.c3 as number,
      });
    } else if (r.part === 2) {
      payments.push({
        order_id,
        label: r.c1 as string | null,
        method: r.c2 as string,
        amount: r.c3 as number,
        metadata: r.c4 as string | null,
      });
    } else {
      failures.push({ order_id, status: r.c1 as string, last_error: r.c2 as string | null });
    }
  }
  if (orders.length === 0) return [];

  const byOrder = <T extends { order_id: string }>(list: T[]) => {
    const map = new Map<string, T[]>();
    for (const item of list) map.set(item.order_id, [...(map.get(item.order_id) ?? []), item]);
    return map;
  };
  const linesOf = byOrder(lines);
  const paymentsOf = byOrder(payments);
  const failuresOf = byOrder(failures);

  return orders.map((row) => {
    const failed = failuresOf.get(row.id) ?? [];
    return {
      id: row.id,
      reference: row.reference,
      status: row.status,
      source: row.source ?? '',
      currency: row.currency,
      subtotal: row.subtotal,
      discountTotal: row.discount_total,
      taxTotal: row.tax_total,
      amount: row.amount,
      billingStatus: row.billing_status,
      customerName: customerNameOf(row),
      note: noteOf(row.metadata),
      shopId: row.shop_id,
      createdAt: row.created_at,
      syncStatus: row._sync_status,
      lines: (linesOf.get(row.id) ?? []).map(({ title, price, quantity }) => ({
        title,
        price,
        quantity,
      })),
      payments: (paymentsOf.get(row.id) ?? []).map((p) => {
        const metadata = metadataObject(p.metadata);
        return {
          label: blank(p.label) ? p.method : p.label!,
          amount: p.amount,
          received: finiteOr(metadata.amount_received, p.amount),
          change: finiteOr(metadata.change_amount, 0),
        };
      }),
      syncError:
        row._local_error ??
        // A conflict's reason first: it is why the sale is not offered again.
        [...failed]
          .sort((a, b) => Number(b.status === 'conflict') - Number(a.status === 'conflict'))
          .find((f) => !blank(f.last_error))?.last_error ??
        null,
      canResend:
        row._local_error === null &&
        failed.some((f) => f.status === 'failed') &&
        !failed.some((f) => f.status === 'conflict'),
    };
  });
}

// "Renvoyer": the order's and its payments' rejected operations go back to the queue under their
// own op_ids, the platform's idempotency keys: one that the platform applied after all (its
// answer lost, a repeat refused) is answered with that first application, never made twice.
// Nothing is sent again for a held sale, nor once the platform answered one of them with a
// conflict. A payment's payload takes its order's current id: the order may have reached the
// platform under a new id since.
export async function resendOrder(db: LocalDatabase, orderId: string): Promise<number> {
  const failed = await db.select<{
    op_id: string;
    entity: string;
    entity_id: string;
    status: string;
  }>(
    'SELECT op_id, entity, entity_id, status FROM _outbox WHERE status IN ' +
      `${UNSENT} AND ((entity = 'orders' AND entity_id = ?) OR (entity = 'payments' AND ` +
      'entity_id IN (SELECT id FROM payments WHERE order_id = ?))) ' +
      'AND NOT EXISTS (SELECT 1 FROM orders WHERE id = ? AND _local_error IS NOT NULL) ' +
      'ORDER BY created_at ASC, rowid ASC',
    [orderId, orderId, orderId],
  );
  if (failed.length === 0 || failed.some((op) => op.status === 'conflict')) return 0;
  const statements: SqlStatement[] = [];
  for (const op of failed) {
    statements.push(...requeue(op));
    if (op.entity === 'payments') {
      statements.push({
        query:
          "UPDATE _outbox SET payload = json_set(payload, '$.order_id', ?) " +
          'WHERE op_id = ? AND json_valid(payload)',
        values: [orderId, op.op_id],
      });
    }
  }
  await db.batch(statements);
  return failed.length;
}
