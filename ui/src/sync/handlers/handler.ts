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

// Every page crosses the bridge to the host as JSON, where each statement and each byte has a
// cost; a statement per row made a first pull of a large catalogue several times slower than
// the SQL itself. So a change becomes row operations of a few kinds, and the operations of one
// kind in a run of changes are written by one statement:
// - `rows`: a multi-row VALUES, `width` values per row;
// - `lists`: each parameter is the JSON array of the values that the operations gave it;
// - `single`: one statement per operation.
export type Kind =
  | { type: 'rows'; width: number; sql: (rows: number) => string }
  | { type: 'lists'; sql: string }
  | { type: 'single'; sql: string };

// For `rows` and `single`, `values` are the statement's values; for `lists`, `lists[i]` is
// added to the i-th list.
export interface RowOp {
  kind: Kind;
  values: SqlValue[];
  lists?: SqlValue[][];
}

// SQLite's cap on a statement's parameters since 3.32 (the host's and the tests' builds are
// newer): a page of most tables is then one statement, where 999 made it a dozen.
const MAX_PARAMETERS = 32766;

// `head` ends where the rows begin; `row` is one row's tuple, spaces left out: a page of
// several thousand rows sends this text whole, through the bridge and SQLite's parser.
export function rowsKind(width: number, head: string, row: string, tail = ''): Kind {
  const texts = new Map<number, string>();
  return {
    type: 'rows',
    width,
    sql(rows) {
      let sql = texts.get(rows);
      if (sql === undefined) {
        sql = `${head} VALUES ${Array.from({ length: rows }, () => row).join(',')}${tail}`;
        texts.set(rows, sql);
      }
      return sql;
    },
  };
}

const placeholders = (count: number) => `(${Array.from({ length: count }, () => '?').join(',')})`;

// The operations of one run of changes, kind by kind in the handler's order, each kind in the
// order of the changes.
function mergedStatements(ops: RowOp[], kinds: Kind[]): SqlStatement[] {
  const byKind = new Map<Kind, RowOp[]>();
  for (const op of ops) {
    const list = byKind.get(op.kind);
    if (list) list.push(op);
    else byKind.set(op.kind, [op]);
  }
  const statements: SqlStatement[] = [];
  for (const kind of kinds) {
    const mine = byKind.get(kind);
    if (!mine) continue;
    if (kind.type === 'single') {
      for (const op of mine) statements.push({ query: kind.sql, values: op.values });
    } else if (kind.type === 'lists') {
      const lists: SqlValue[][] = (mine[0].lists ?? []).map(() => []);
      for (const op of mine) op.lists?.forEach((l, i) => lists[i].push(...l));
      statements.push({ query: kind.sql, values: lists.map((l) => JSON.stringify(l)) });
    } else {
      const perStatement = Math.max(1, Math.floor(MAX_PARAMETERS / kind.width));
      for (let start = 0; start < mine.length; start += perStatement) {
        const end = Math.min(start + perStatement, mine.length);
        const values: SqlValue[] = [];
        for (let i = start; i < end; i++) for (const v of mine[i].values) values.push(v);
        statements.push({ query: kind.sql(end - start), values });
      }
    }
  }
  return statements;
}

export interface MirrorTable {
  upsert: Kind;
  markDeleted: Kind;
  upsertOp(id: string, row: Row): RowOp;
  markDeletedOp(id: string, changedAt: unknown): RowOp;
}

// `columns` excludes `id`. The upsert writes every column of the row, so "insert or replace"
// is the same as updating every column on a conflict (a test checks that the handlers map
// every column of their tables). `keepWhenNull` columns keep their stored value when the
// snapshot gives none.
export function mirrorTable(
  table: string,
  columns: string[],
  keepWhenNull: string[] = [],
): MirrorTable {
  const names = ['id', ...columns];
  // Each row sends its mapped values once; what every row repeats (the server time is the
  // row's `updated_at`, the state is "synced") is said once, in the statement.
  const sources = names.map((c, i) =>
    keepWhenNull.includes(c)
      ? `COALESCE(column${i + 1}, (SELECT ${c} FROM ${table} WHERE id = column1))`
      : `column${i + 1}`,
  );
  const updatedAt = columns.includes('updated_at')
    ? `column${names.indexOf('updated_at') + 1}`
    : 'NULL';
  const upsert = rowsKind(
    names.length,
    `INSERT OR REPLACE INTO ${table} (${names.join(', ')}, _server_updated_at, ` +
      `_local_updated_at, _sync_status, _deleted) SELECT ${sources.join(', ')}, ${updatedAt}, ` +
      `${updatedAt}, 'synced', 0 FROM (`,
    placeholders(names.length),
    ')',
  );
  const markDeleted: Kind = {
    type: 'single',
    sql:
      `UPDATE ${table} SET _deleted = 1, _sync_status = 'synced', _server_updated_at = ? ` +
      'WHERE id = ?',
  };
  return {
    upsert,
    markDeleted,
    upsertOp(id, row) {
      const values: SqlValue[] = [id];
      for (const c of columns) values.push(row[c] ?? null);
      return { kind: upsert, values };
    },
    markDeletedOp(id, changedAt) {
      return { kind: markDeleted, values: [number(changedAt), id] };
    },
  };
}

// A link set replaced whole: every link of the owner goes, then the given ones come in.
export function linkTable(table: string, ownerColumn: string, linkColumn: string) {
  const clear: Kind = {
    type: 'lists',
    sql: `DELETE FROM ${table} WHERE ${ownerColumn} IN (SELECT value FROM json_each(?))`,
  };
  const insert = rowsKind(
    2,
    `INSERT OR IGNORE INTO ${table} (${ownerColumn}, ${linkColumn})`,
    '(?,?)',
  );
  return {
    kinds: [clear, insert],
    clear(owner: string): RowOp {
      return { kind: clear, values: [], lists: [[owner]] };
    },
    replace(owner: string, ids: string[]): RowOp[] {
      return [this.clear(owner), ...ids.map((id) => ({ kind: insert, values: [owner, id] }))];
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
  // The kinds of the extra steps, in the order in which they run.
  extraKinds?: Kind[];
  afterUpsert?(id: string, snapshot: Snapshot, row: Row, context: ApplyContext): RowOp[];
  afterDelete?(id: string): RowOp[];
}

// Reads a row with the converters of `columns`.
export function rowMapper(columns: Record<string, Converter>) {
  const entries = Object.entries(columns);
  return (snapshot: Snapshot, context: ApplyContext): Row => {
    const row: Row = {};
    for (const [column, convert] of entries) {
      row[column] = convert(snapshot[column], snapshot, context);
    }
    return row;
  };
}

export function defineHandler(entity: string, rules: HandlerRules): SyncHandler {
  const table = mirrorTable(rules.table, Object.keys(rules.columns), rules.keepWhenNull);
  const kinds = [table.upsert, table.markDeleted, ...(rules.extraKinds ?? [])];
  const mapRow = rowMapper(rules.columns);

  const opsOf = (change: SyncChange, context: ApplyContext): [string, RowOp[]] | null => {
    if (!isObject(change)) return null;
    if (change.op_type === 'delete') {
      const id = text(change.entity_id);
      if (id === null) return null;
      return [id, [table.markDeletedOp(id, change.changed_at), ...(rules.afterDelete?.(id) ?? [])]];
    }
    const snapshot = change.snapshot;
    if (!isObject(snapshot)) return null;
    // A row without an id could not be addressed again; the change's own id stands in.
    const id = text(snapshot.id) || text(change.entity_id);
    if (!id) return null;
    const source = text(snapshot.id) ? snapshot : { ...snapshot, id };
    const row = mapRow(source, context);
    return [
      id,
      [table.upsertOp(id, row), ...(rules.afterUpsert?.(id, source, row, context) ?? [])],
    ];
  };

  const handler: SyncHandler = {
    entity,
    // Changes apply in list order. Within a run of changes that name each row at most once,
    // the changes touch disjoint rows, so writing them kind by kind gives the same tables as
    // writing them one after the other; a row named again starts a new run.
    statements(changes, context = defaultContext()) {
      const statements: SqlStatement[] = [];
      let run: RowOp[] = [];
      const ids = new Set<string>();
      for (const change of changes) {
        const found = opsOf(change, context);
        if (!found) continue;
        const [id, ops] = found;
        if (ids.has(id)) {
          statements.push(...mergedStatements(run, kinds));
          run = [];
          ids.clear();
        }
        ids.add(id);
        run.push(...ops);
      }
      statements.push(...mergedStatements(run, kinds));
      return statements;
    },
    async applyChanges(db, changes) {
      const statements = handler.statements(changes);
      if (statements.length > 0) await db.batch(statements);
    },
  };
  return handler;
}
