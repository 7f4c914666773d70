import { outboxInsert, requeue, type LocalDatabase } from '../data';
import {
  incompleteSaleReason,
  isRetryableRejection,
  recoveredCustomerPayload,
  recoveredOrderPayload,
  recoveredPaymentPayload,
  type CustomerRow,
  type OrderLineRow,
  type OrderRow,
  type PaymentRow,
} from './outbox';
import { randomUuid } from './randomUuid';

// The store's repairs, run each time the sync opens it, before any push: what older builds or a
// crash left behind is put right, or held back with its reason.
export async function repairOutbox(db: LocalDatabase): Promise<void> {
  await retryOperationsRejectedBeforePosHandlers(db);
  await holdIncompleteSales(db);
  await recoverMissingPosOperations(db);
}

// A sale as the completeness check reads it.
interface Sale {
  id: string;
  subtotal: number;
  amount: number;
  billing_status: string | null;
  lines: { price: number; quantity: number }[];
  payments: number[];
}

export async function retryOperationsRejectedBeforePosHandlers(db: LocalDatabase): Promise<void> {
  const failed = await db.select<{
    op_id: string;
    entity: string;
    entity_id: string;
    last_error: string | null;
  }>(
    `SELECT op_id, entity, entity_id, last_error FROM _outbox WHERE status = 'failed' ` +
      "AND entity IN ('customers', 'orders', 'payments') ORDER BY created_at ASC, rowid ASC",
  );
  for (const op of failed.filter((row) => isRetryableRejection(row.last_error))) {
    // Sent again under its own op_id, the platform's idempotency key: had the platform applied
    // it after all (an answer lost, then a refusal of the repeat), a new id would make the row
    // a second time. A platform judges a refused op_id again.
    await db.batch(requeue(op));
  }
}

// A sale is written in one transaction, but rows from older builds may lack lines or payments
// (a crash between their statements). Such an order is never sent: it and its payments stay
// in 'error' with the reason the order history shows, and their queued operations fail.
export async function holdIncompleteSales(db: LocalDatabase): Promise<void> {
  const orders = await db.select<Omit<Sale, 'lines' | 'payments'>>(
    'SELECT id, subtotal, amount, billing_status FROM orders ' +
      "WHERE _sync_status != 'synced' AND _deleted = 0 AND _local_error IS NULL",
  );
  if (orders.length === 0) return;
  // Every amount read as stored, added up here to the exact hundredth: a float sum in SQL
  // and the till's own float sum can fall on either side of a rounding point.
  const ids = JSON.stringify(orders.map((o) => o.id));
  const listed = 'SELECT value FROM json_each(?)';
  const [lines, payments] = await Promise.all([
    db.select<{ order_id: string; price: number; quantity: number }>(
      `SELECT order_id, price, quantity FROM order_products WHERE order_id IN (${listed})`,
      [ids],
    ),
    db.select<{ order_id: string; amount: number }>(
      `SELECT order_id, amount FROM payments WHERE _deleted = 0 AND order_id IN (${listed})`,
      [ids],
    ),
  ]);
  const sales = new Map<string, Sale>(orders.map((o) => [o.id, { ...o, lines: [], payments: [] }]));
  for (const line of lines) sales.get(line.order_id)?.lines.push(line);
  for (const p of payments) sales.get(p.order_id)?.payments.push(p.amount);
  for (const sale of sales.values()) {
    const reason = incompleteSaleReason(sale);
    if (!reason) continue;
    console.warn(`[sync] holding incomplete sale ${sale.id}: ${reason}`);
    await db.batch([
      {
        query: "UPDATE orders SET _sync_status = 'error', _local_error = ? WHERE id = ?",
        values: [reason, sale.id],
      },
      {
        query:
          "UPDATE payments SET _sync_status = 'error' WHERE order_id = ? AND _sync_status != 'synced'",
        values: [sale.id],
      },
      {
        query:
          "UPDATE _outbox SET status = 'failed', last_error = ? WHERE status = 'pending' AND (" +
          "(entity = 'orders' AND entity_id = ?) OR (entity = 'payments' AND entity_id IN " +
          "(SELECT id FROM payments WHERE order_id = ?)) OR (entity = 'payments' AND " +
          "CASE WHEN json_valid(payload) THEN json_extract(payload, '$.order_id') END = ?))",
        values: [reason, sale.id, sale.id, sale.id],
      },
    ]);
  }
}

// Rows left without an operation (a crash between a row and its operation in an older
// build) get one here. A held sale's rows and a payment without its order get none.
export async function recoverMissingPosOperations(
  db: LocalDatabase,
  now: () => number = Date.now,
): Promise<void> {
  const orphans = <T>(table: string) =>
    db.select<T & { created_at: number | null }>(
      `SELECT * FROM ${table} t WHERE t._sync_status != 'synced' AND t._deleted = 0 ` +
        'AND NOT EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = ? AND o.entity_id = t.id) ' +
        'ORDER BY t.created_at ASC',
      [table],
    );
  // For the row's own company, whoever is signed in now. A new id is safe: the row never had
  // an operation, so the platform has never seen one for it.
  const queue = async (
    entity: string,
    row: { id: string; company_id: string; created_at: number | null },
    payload: unknown,
  ) => {
    const { query, values } = outboxInsert({
      opId: randomUuid(),
      entity,
      entityId: row.id,
      opType: 'create',
      payload: JSON.stringify(payload),
      createdAt: row.created_at ?? now(),
      companyId: row.company_id,
    });
    await db.execute(query, values);
  };

  for (const row of await orphans<CustomerRow>('customers')) {
    await queue('customers', row, recoveredCustomerPayload(row));
  }
  for (const row of await orphans<OrderRow & { _local_error: string | null }>('orders')) {
    if (row._local_error !== null) continue;
    const lines = await db.select<OrderLineRow>(
      'SELECT product_id, variant_id, title, price, quantity FROM order_products ' +
        'WHERE order_id = ? ORDER BY created_at ASC, id ASC',
      [row.id],
    );
    await queue('orders', row, recoveredOrderPayload(row, lines));
  }
  for (const row of await orphans<PaymentRow>('payments')) {
    const [order] = await db.select<{ held: number }>(
      'SELECT _local_error IS NOT NULL AS held FROM orders WHERE id = ? AND _deleted = 0',
      [row.order_id],
    );
    if (!order || order.held) continue;
    await queue('payments', row, recoveredPaymentPayload(row));
  }
}
