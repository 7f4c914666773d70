// The outbox's one owner in the interface: its types, the insert every writer queues with, and
// the re-queue of a failed operation.
import type { SqlStatement, SqlValue } from './localDatabase';

export type OutboxEntity = 'orders' | 'payments' | 'customers' | 'products';
export type OutboxOpType = 'create' | 'update' | 'delete';

// One operation as the apply endpoint receives it; `payload` is left out for a delete.
export interface OutboxOperation {
  op_id: string;
  entity: string;
  entity_id: string;
  op_type: string;
  base_version: number | null;
  payload?: unknown;
}

// The company the cached server data belongs to, as recorded by the local reset.
const CACHE_COMPANY = '(SELECT company_id FROM _local_identity WHERE id = 1)';

export interface NewOutboxOperation {
  opId: string;
  entity: string;
  entityId: string;
  opType: string;
  // JSON text; null for a delete.
  payload: string | null;
  createdAt: number;
  // The company the operation is written for. Left out, it is the company of the cached data:
  // a product edited in the cache belongs to the company that cache was pulled for.
  companyId?: string | null;
  baseVersion?: number | null;
}

// Every outbox operation knows its company: the push sends an operation only while that
// company is signed in, under its header, so that one company's sales never go out under
// another's. OR IGNORE: an operation id already queued is the same operation.
export function outboxInsert(op: NewOutboxOperation): SqlStatement {
  const values: SqlValue[] = [
    op.opId,
    op.entity,
    op.entityId,
    op.opType,
    op.baseVersion ?? null,
    op.payload,
    op.createdAt,
  ];
  let company = CACHE_COMPANY;
  if (op.companyId !== undefined) {
    company = '?';
    values.push(op.companyId || null);
  }
  return {
    query:
      'INSERT OR IGNORE INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, ' +
      `created_at, status, company_id) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', ${company})`,
    values,
  };
}

// Table names only ever come from here, never from the text of an outbox row.
const REQUEUED_TABLES: Record<string, string> = {
  orders: 'orders',
  payments: 'payments',
  customers: 'customers',
};

// A failed operation back in the queue, under its own op_id, and its local row pending again.
export function requeue(op: { op_id: string; entity: string; entity_id: string }): SqlStatement[] {
  const statements: SqlStatement[] = [
    {
      query: "UPDATE _outbox SET status = 'pending', last_error = NULL WHERE op_id = ?",
      values: [op.op_id],
    },
  ];
  const table = REQUEUED_TABLES[op.entity];
  if (table) {
    statements.push({
      query: `UPDATE ${table} SET _sync_status = 'pending' WHERE id = ?`,
      values: [op.entity_id],
    });
  }
  return statements;
}
