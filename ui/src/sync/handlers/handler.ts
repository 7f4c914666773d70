import type { LocalDatabase, SqlStatement, SqlValue } from '../../data';
import type { SyncChange } from '../transport';
import { isObject, number, text, type Row, type Snapshot } from './convert';

// What a page needs beyond its changes; fixed per page so that building statements stays pure.
export interface ApplyContext {
  now: number;
  newId: () => string;
}

// A handler turns changes into statements without reading the database: whatever depends on
// the stored rows is decided inside the statements themselves, so that a whole page can run
// as one transaction.
export interface SyncHandler {
  entity: string;
  statements(changes: SyncChange[], context?: ApplyContext): SqlStatement[];
  applyChanges(db: LocalDatabase, changes: SyncChange[]): Promise<void>;
}

export const defaultContext = (): ApplyContext => ({
  now: Date.now(),
  newId: () => crypto.randomUUID(),
});

// The statements of one mirrored table. Their SQL text is built once, so every row of a page
// runs the same text and the host reuses one prepared statement.
export interface MirrorTable {
  upsert(id: string, row: Row): SqlStatement;
  markDeleted(id: string, changedAt: unknown): SqlStatement;
}

// `columns` excludes `id`. The upsert writes every column of the row, so "insert or replace"
// is the same as updating every column on a conflict, in a statement a third as long: a page
// crosses the bridge as text, and the SQL repeated on every row is most of it. (A test checks
// that the handlers map every column of their tables, which keeps the two equivalent.)
// `keepWhenNull` columns keep their stored value when the snapshot gives none.
export function mirrorTable(
  table: string,
  columns: string[],
  keepWhenNull: string[] = [],
): MirrorTable {
  const names = ['id', ...columns, '_server_updated_at', '_local_updated_at'];
  const placeholders = names.map((c) =>
    keepWhenNull.includes(c) ? `COALESCE(?, (SELECT ${c} FROM ${table} WHERE id = ?))` : '?',
  );
  const upsertSql =
    `INSERT OR REPLACE INTO ${table} (${names.join(', ')}, _sync_status, _deleted) ` +
    `VALUES (${placeholders.join(', ')}, 'synced', 0)`;
  const deleteSql =
    `UPDATE ${table} SET _deleted = 1, _sync_status = 'synced', _server_updated_at = ? ` +
    'WHERE id = ?';
  return {
    upsert(id, row) {
      const updatedAt = row.updated_at ?? null;
      const values: SqlValue[] = [id];
      for (const c of columns) {
        values.push(row[c] ?? null);
        if (keepWhenNull.includes(c)) values.push(id);
      }
      values.push(updatedAt, updatedAt);
      return { query: upsertSql, values };
    },
    markDeleted(id, changedAt) {
      return { query: deleteSql, values: [number(changedAt), id] };
    },
  };
}

// A link set replaced whole: every link of the owner goes, then the given ones come in.
export function linkTable(table: string, ownerColumn: string, linkColumn: string) {
  const clearSql = `DELETE FROM ${table} WHERE ${ownerColumn} = ?`;
  const insertSql =
    `INSERT OR IGNORE INTO ${table} (${ownerColumn}, ${linkColumn}) ` +
    'SELECT ?, value FROM json_each(?)';
  return {
    clear(owner: string): SqlStatement {
      return { query: clearSql, values: [owner] };
    },
    replace(owner: string, ids: string[]): SqlStatement[] {
      const clear = { query: clearSql, values: [owner] };
      if (ids.length === 0) return [clear];
      return [clear, { query: insertSql, values: [owner, JSON.stringify(ids)] }];
    },
  };
}

// How one column is read: from the snapshot's key of the same name unless the converter
// looks elsewhere in the snapshot.
export type Converter = (value: unknown, snapshot: Snapshot, context: ApplyContext) => SqlValue;

export interface HandlerRules {
  table: string;
  // Every mapped column except `id`, in table order.
  columns: Record<string, Converter>;
  // Columns whose stored value stays when the snapshot gives none.
  keepWhenNull?: string[];
  afterUpsert?(id: string, snapshot: Snapshot, row: Row, context: ApplyContext): SqlStatement[];
  afterDelete?(id: string): SqlStatement[];
}

export function mapRow(
  columns: Record<string, Converter>,
  snapshot: Snapshot,
  context: ApplyContext,
): Row {
  const row: Row = {};
  for (const [column, convert] of Object.entries(columns)) {
    row[column] = convert(snapshot[column], snapshot, context);
  }
  return row;
}

export function defineHandler(entity: string, rules: HandlerRules): SyncHandler {
  const table = mirrorTable(rules.table, Object.keys(rules.columns), rules.keepWhenNull);
  const statementsOf = (change: SyncChange, context: ApplyContext): SqlStatement[] => {
    if (!isObject(change)) return [];
    if (change.op_type === 'delete') {
      const id = text(change.entity_id);
      if (id === null) return [];
      return [table.markDeleted(id, change.changed_at), ...(rules.afterDelete?.(id) ?? [])];
    }
    const snapshot = change.snapshot;
    if (!isObject(snapshot)) return [];
    // A row without an id could not be addressed again; the change's own id stands in.
    const id = text(snapshot.id) || text(change.entity_id);
    if (!id) return [];
    const source = text(snapshot.id) ? snapshot : { ...snapshot, id };
    const row = mapRow(rules.columns, source, context);
    return [table.upsert(id, row), ...(rules.afterUpsert?.(id, source, row, context) ?? [])];
  };
  const handler: SyncHandler = {
    entity,
    statements(changes, context = defaultContext()) {
      return changes.flatMap((change) => statementsOf(change, context));
    },
    async applyChanges(db, changes) {
      const statements = handler.statements(changes);
      if (statements.length > 0) await db.batch(statements);
    },
  };
  return handler;
}
