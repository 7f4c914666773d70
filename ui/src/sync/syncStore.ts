import type { LocalDatabase, SqlStatement } from '../data';
import type { OutboxOperation, PushConflict, PushResult } from './outbox';
import { repairOutbox } from './outboxRepair';
import { createPullStore, type PullStore } from './pullStore';
import type { SyncChange } from './transport';
import { errorText } from '../lib/bridge';

// The local tables whose rows the push reports on. Table names only ever come from here,
// never from the text of an outbox row.
const POS_TABLES: Record<string, string> = {
  orders: 'orders',
  payments: 'payments',
  customers: 'customers',
};

export type CompanyIdGetter = () => string | null;
export type PullStoreFactory = (db: LocalDatabase, getCompanyId: CompanyIdGetter) => PullStore;

interface ResolutionEntry {
  op_id: string;
  status: string;
  entity_id?: unknown;
  version?: unknown;
  server_payload?: unknown;
  error?: unknown;
}

interface StoredOperation {
  op_id: string;
  entity: string;
  entity_id: string;
  op_type: string;
  base_version: number | null;
  payload: string | null;
  created_at: number;
  company_id: string | null;
  last_error: string | null;
}

const OPERATION_COLUMNS =
  'op_id, entity, entity_id, op_type, base_version, payload, created_at, company_id';

// An id the platform sends may be a number; local ids are text.
function idText(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

function referenceOf(serverPayload: unknown): string | null {
  if (typeof serverPayload !== 'object' || serverPayload === null) return null;
  const reference = (serverPayload as Record<string, unknown>).reference;
  return typeof reference === 'string' ? reference : null;
}

// What one answer does to the local store, as statements run together: a crash half-way
// would otherwise leave lines under an id their order no longer has, or an applied
// operation still queued under the old id.
function resolutionStatements(
  entry: ResolutionEntry,
  row: { entity: string; entity_id: string; op_type: string } | undefined,
): SqlStatement[] {
  const applied = entry.status === 'applied';
  const statements: SqlStatement[] = [];
  const table = row ? POS_TABLES[row.entity] : undefined;
  const answeredId = idText(entry.entity_id);
  const newId = applied && row && answeredId && answeredId !== row.entity_id ? answeredId : null;
  const version = typeof entry.version === 'number' ? entry.version : null;
  const syncStatus = applied ? 'synced' : 'error';

  if (row && table === 'orders') {
    statements.push({
      query:
        'UPDATE orders SET _sync_status = ?, _server_updated_at = ?, ' +
        'reference = COALESCE(?, reference) WHERE id = ?',
      values: [syncStatus, version, referenceOf(entry.server_payload), row.entity_id],
    });
  } else if (row && table) {
    statements.push({
      query: `UPDATE ${table} SET _sync_status = ?, _server_updated_at = ? WHERE id = ?`,
      values: [syncStatus, version, row.entity_id],
    });
  }

  if (!applied) {
    const error = typeof entry.error === 'string' && entry.error !== '' ? entry.error : null;
    // A conflict is kept apart from a rejection: the platform may hold the row already, so a
    // conflicting create is never sent again from this till, only explained.
    statements.push({
      query: 'UPDATE _outbox SET status = ?, last_error = ? WHERE op_id = ?',
      values: [
        entry.status === 'conflict' ? 'conflict' : 'failed',
        error ?? entry.status,
        entry.op_id,
      ],
    });
    return statements;
  }

  if (row && newId) {
    const oldId = row.entity_id;
    // OR REPLACE: the platform's row may already be here (an earlier answer was lost and the
    // pull brought the row); the copy just confirmed as applied takes its place rather than
    // failing every later run on the primary key.
    if (table === 'customers') {
      statements.push(
        {
          query: 'UPDATE orders SET customer_id = ? WHERE customer_id = ?',
          values: [newId, oldId],
        },
        {
          query:
            'UPDATE pos_drafts SET cart_json = replace(cart_json, ?, ?) WHERE instr(cart_json, ?) > 0',
          values: [oldId, newId, oldId],
        },
        { query: 'UPDATE OR REPLACE customers SET id = ? WHERE id = ?', values: [newId, oldId] },
      );
    } else if (table === 'orders') {
      statements.push(
        { query: 'DELETE FROM order_products WHERE order_id = ?', values: [newId] },
        {
          query: 'UPDATE order_products SET order_id = ? WHERE order_id = ?',
          values: [newId, oldId],
        },
        { query: 'UPDATE payments SET order_id = ? WHERE order_id = ?', values: [newId, oldId] },
        { query: 'UPDATE OR REPLACE orders SET id = ? WHERE id = ?', values: [newId, oldId] },
      );
    } else if (table === 'payments') {
      statements.push({
        query: 'UPDATE OR REPLACE payments SET id = ? WHERE id = ?',
        values: [newId, oldId],
      });
    }
  }
  if (row && row.op_type === 'create') {
    // The row now exists on the platform: another create queued for it (a recovery that met
    // the writer's own operation) would make it a second time.
    statements.push({
      query:
        "DELETE FROM _outbox WHERE entity = ? AND entity_id = ? AND op_type = 'create' " +
        "AND status = 'pending' AND op_id != ?",
      values: [row.entity, row.entity_id, entry.op_id],
    });
  }
  statements.push({ query: 'DELETE FROM _outbox WHERE op_id = ?', values: [entry.op_id] });
  return statements;
}

// The sync's view of the local store: the outbox for the push, the cursors and entity
// handlers for the pull. Opening it repairs the outbox.
export class SyncStore {
  private constructor(
    readonly db: LocalDatabase,
    private readonly pull: PullStore,
    private readonly getCompanyId: CompanyIdGetter,
  ) {}

  static async open(
    db: LocalDatabase,
    getCompanyId: CompanyIdGetter,
    pullStoreFor: PullStoreFactory = createPullStore,
  ): Promise<SyncStore> {
    const store = new SyncStore(db, pullStoreFor(db, getCompanyId), getCompanyId);
    await repairOutbox(db);
    return store;
  }

  // The pull side lives in its own module; these hand straight through to it.
  getCursor(entity: string): Promise<string | null> {
    return this.pull.getCursor(entity);
  }

  setCursor(entity: string, cursor: string | null): Promise<void> {
    return this.pull.setCursor(entity, cursor);
  }

  applyChanges(entity: string, changes: SyncChange[]): Promise<void> {
    return this.pull.applyChanges(entity, changes);
  }

  applyPage(entity: string, changes: SyncChange[], nextCursor: string | null): Promise<void> {
    return this.pull.applyPage(entity, changes, nextCursor);
  }

  // The signed-in company, read afresh; null when none.
  companyId(): string | null {
    return this.getCompanyId() || null;
  }

  // The oldest pending operations of one company. Claiming changes nothing: an operation stays
  // pending until an answer for it is resolved, so one that is never answered is simply sent
  // again, with the same id. Operations that name no company (queued before the outbox knew
  // companies, or before any cache was pulled) become this company's for good: sent once under
  // one company, an operation must never be sent again under another.
  async claimOutbox(batchSize: number, companyId: string): Promise<OutboxOperation[]> {
    await this.db.execute(
      "UPDATE _outbox SET company_id = ? WHERE company_id IS NULL AND status = 'pending'",
      [companyId],
    );
    // One create per row at a time: a second one waits behind the first, whose answer drops it.
    const rows = await this.db.select<StoredOperation>(
      `SELECT ${OPERATION_COLUMNS} FROM _outbox o WHERE status = 'pending' AND company_id = ? ` +
        "AND NOT (op_type = 'create' AND EXISTS (SELECT 1 FROM _outbox e WHERE e.entity = o.entity " +
        "AND e.entity_id = o.entity_id AND e.op_type = 'create' AND e.status = 'pending' " +
        'AND (e.created_at < o.created_at OR (e.created_at = o.created_at AND e.rowid < o.rowid)))) ' +
        'ORDER BY created_at ASC, rowid ASC LIMIT ?',
      [companyId, batchSize],
    );
    const operations: OutboxOperation[] = [];
    for (const row of rows) {
      const operation: OutboxOperation = {
        op_id: row.op_id,
        entity: row.entity,
        entity_id: row.entity_id,
        op_type: row.op_type,
        base_version: row.base_version,
      };
      if (row.payload !== null) {
        try {
          operation.payload = JSON.parse(row.payload);
        } catch (e) {
          // One unreadable row must not block every operation queued behind it.
          await this.db.execute(
            "UPDATE _outbox SET status = 'failed', last_error = ? WHERE op_id = ?",
            [`Invalid outbox payload: ${errorText(e)}`, row.op_id],
          );
          continue;
        }
      }
      operations.push(operation);
    }
    return operations;
  }

  // Results first, then conflicts, one answer at a time.
  async resolveOutbox(results: PushResult[], conflicts: PushConflict[]): Promise<void> {
    const entries: ResolutionEntry[] = [
      ...results,
      ...conflicts.map((c) => ({
        op_id: c.op_id,
        status: 'conflict',
        server_payload: c.server_payload,
        error: c.reason,
      })),
    ];
    for (const entry of entries) {
      const [row] = await this.db.select<{ entity: string; entity_id: string; op_type: string }>(
        'SELECT entity, entity_id, op_type FROM _outbox WHERE op_id = ?',
        [String(entry.op_id)],
      );
      await this.db.batch(resolutionStatements({ ...entry, op_id: String(entry.op_id) }, row));
    }
  }

  // Pending operations the signed-in company's push will send (those of no company included).
  async pendingCount(): Promise<number> {
    const [row] = await this.db.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM _outbox WHERE status = 'pending' " +
        'AND (company_id IS NULL OR company_id = ?)',
      [this.companyId() ?? ''],
    );
    return row?.n ?? 0;
  }

  // Pending operations of other companies: they wait until their company signs in again.
  async otherCompaniesPendingCount(): Promise<number> {
    const [row] = await this.db.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM _outbox WHERE status = 'pending' " +
        'AND company_id IS NOT NULL AND company_id != ?',
      [this.companyId() ?? ''],
    );
    return row?.n ?? 0;
  }
}
