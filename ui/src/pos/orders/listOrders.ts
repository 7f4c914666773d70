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

// The lines, payments and refused operations of a listed order, each a JSON array of arrays
// built by SQLite: a list of 100 orders is 100 rows however many lines they hold.
interface ListRow extends OrderRow {
  lines: string;
  payments: string;
  failures: string;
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
  // The orders with their lines, payments and refused operations in one statement, one row per
  // order. An aggregate reads its subquery's rows in that subquery's order.
  const rows = await db.select<ListRow>(
    'WITH listed AS MATERIALIZED (SELECT k.rowid AS rid FROM orders k ' +
      `INDEXED BY idx_orders_history WHERE ${where} ORDER BY k.created_at DESC LIMIT ?) ` +
      'SELECT o.id, o.reference, o.status, o.source, o.currency, o.subtotal, o.discount_total, ' +
      'o.tax_total, o.amount, o.billing_status, o.customer_name, o.metadata, o.shop_id, ' +
      'o.created_at, o._sync_status, o._local_error, c.name AS joined_name, c.first_name, ' +
      'c.last_name, ' +
      '(SELECT json_group_array(json_array(l.title, l.price, l.quantity)) FROM (SELECT title, ' +
      'price, quantity FROM order_products WHERE order_id = o.id ORDER BY created_at, id) l) ' +
      'AS lines, ' +
      '(SELECT json_group_array(json_array(p.treasury_account_label, p.method, p.amount, ' +
      'p.metadata)) FROM (SELECT treasury_account_label, method, amount, metadata FROM payments ' +
      'WHERE order_id = o.id AND _deleted = 0 ORDER BY created_at) p) AS payments, ' +
      // Rejected and conflicting operations of the order and of its payments.
      '(SELECT json_group_array(json_array(f.status, f.last_error)) FROM (' +
      `SELECT x.status, x.last_error FROM _outbox x WHERE x.status IN ${UNSENT} ` +
      "AND x.entity = 'orders' AND x.entity_id = o.id UNION ALL SELECT x.status, x.last_error " +
      `FROM _outbox x JOIN payments p ON p.id = x.entity_id WHERE x.status IN ${UNSENT} ` +
      "AND x.entity = 'payments' AND p.order_id = o.id) f) AS failures " +
      'FROM orders o LEFT JOIN customers c ON c.id = o.customer_id AND c._deleted = 0 ' +
      'WHERE o.rowid IN (SELECT rid FROM listed) ORDER BY o.created_at DESC',
    values,
  );

  return rows.map((row) => {
    const lines = JSON.parse(row.lines) as [string | null, number, number][];
    const payments = JSON.parse(row.payments) as [string | null, string, number, string | null][];
    const failed = (JSON.parse(row.failures) as [string, string | null][]).map(
      ([status, last_error]) => ({ status, last_error }),
    );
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
      lines: lines.map(([title, price, quantity]) => ({ title, price, quantity })),
      payments: payments.map(([label, method, amount, metadataText]) => {
        const metadata = metadataObject(metadataText);
        return {
          label: blank(label) ? method : label!,
          amount,
          received: finiteOr(metadata.amount_received, amount),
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
