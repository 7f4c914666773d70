import { invoke } from '../lib/bridge';
import type { SqlRows } from '../lib/hostCalls';

// Every module addresses the one local database by this URL; the host registers the
// migrations under it.
export const DESKTOP_DB_URL = 'sqlite:orbeka.db';

// Without it a statement that meets another connection's lock fails at once instead of waiting.
export const BUSY_TIMEOUT_PRAGMA = 'PRAGMA busy_timeout=5000;';

// Callers convert before binding: booleans to 1 or 0, objects to JSON text, missing to null.
export type SqlValue = string | number | null;
export type SqlRow = Record<string, unknown>;
export type { SqlRows };

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface SqlStatement {
  query: string;
  values?: SqlValue[];
}

// One statement text run over many rows of values: the bulk writers' form, which sends the
// text once instead of once per row.
export interface SqlRowsStatement {
  query: string;
  rows: SqlValue[][];
}

// A handle on a database opened by the host's SQL facility. It holds only the key the
// facility returned, so any number of handles on the same database can coexist.
export class LocalDatabase {
  constructor(readonly key: string) {}

  static async load(url: string): Promise<LocalDatabase> {
    return new LocalDatabase(await invoke('sql|load', { db: url }));
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await invoke('sql|execute', {
      db: this.key,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  async select<T = SqlRow>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return toRecords(await this.selectRows(query, values)) as T[];
  }

  // The rows as the host sends them, for a reader that takes values by position.
  selectRows(query: string, values: SqlValue[] = []): Promise<SqlRows> {
    return invoke('sql|select', { db: this.key, query, values });
  }

  // All statements in one transaction, in order: for writers of many rows at once. A rows
  // statement answers once, with the rows it changed in all.
  async batch(statements: (SqlStatement | SqlRowsStatement)[]): Promise<ExecuteResult[]> {
    const pairs = await invoke('sql|batch', {
      db: this.key,
      statements: statements.map((s) =>
        'rows' in s ? { query: s.query, rows: s.rows } : { query: s.query, values: s.values ?? [] },
      ),
    });
    return pairs.map(([rowsAffected, lastInsertId]) => ({ rowsAffected, lastInsertId }));
  }
}

// One record per row, keyed by column name, with the keys in column order.
export function toRecords({ columns, rows }: SqlRows): SqlRow[] {
  const records = new Array<SqlRow>(rows.length);
  const width = columns.length;
  // Assigning "__proto__" would set the prototype; the parsed object it replaces had the key.
  if (columns.includes('__proto__')) {
    return rows.map((values) =>
      Object.fromEntries(columns.map((name, c) => [name, values[c]] as const)),
    );
  }
  for (let r = 0; r < rows.length; r++) {
    const values = rows[r];
    const record: SqlRow = {};
    for (let c = 0; c < width; c++) record[columns[c]] = values[c];
    records[r] = record;
  }
  return records;
}

// What the host did when it loaded a store file it could not use (unreadable, or migrated by a
// newer build): the file was moved aside whole and a new store, carrying the old file's unsent
// operations, took its place. `message` is the sentence for the user. While `finished` is false
// the old file may still hold work the new store lacks, and the report comes back at every start.
export interface StoreRecovery {
  reason: 'damaged' | 'newer';
  movedTo: string;
  outboxRead: boolean;
  operations: number;
  pendingOperations: number;
  finished: boolean;
  message: string;
}

export function storeRecovery(url: string): Promise<StoreRecovery | null> {
  return invoke('sql|recovery', { db: url }) as Promise<StoreRecovery | null>;
}
