// An in-process stand-in for the host's SQL facility, for tests: the same operations, argument
// shapes, results and failure texts, over better-sqlite3 on a real file migrated with the real
// migration scripts. Free of test-framework imports so that every module's tests can use it.
import Database from 'better-sqlite3';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createBridgeTwin, type BridgeTwin } from '../../lib/testing/bridgeTwin';
import type { HostArgs } from '../../lib/bridge';
import { DESKTOP_DB_URL } from '../localDatabase';
import { errorText } from '../../lib/bridge';

type Connection = Database.Database;

// Resolved from this file's path (Vite rewrites `new URL(…, import.meta.url)` into an asset URL).
export const MIGRATIONS_DIR = resolve(
  dirname(fileURLToPath(import.meta.url)),
  '../../../../migrations',
);

const OWN_TRANSACTION = 'Un lot ne peut ni valider ni annuler lui-même sa transaction.';
const VALUES_NEED_ONE_STATEMENT =
  'Des valeurs ne peuvent être liées qu’à une requête d’une seule instruction.';

const notLoaded = (db: string) => `Base de données non chargée : « ${db} ».`;
const invalidUrl = (db: string) => `Adresse de base de données invalide : « ${db} ».`;
const unknownDb = (db: string) => `Base de données inconnue : « ${db} ».`;

export interface MigrationScript {
  version: number;
  description: string;
  sql: string;
}

export function readMigrations(dir: string = MIGRATIONS_DIR): MigrationScript[] {
  return readdirSync(dir)
    .filter((name) => /^\d{4}_.*\.sql$/.test(name))
    .sort()
    .map((name) => {
      const sql = readFileSync(join(dir, name), 'utf8');
      const firstLine = sql.split('\n', 1)[0] ?? '';
      return {
        version: Number(name.slice(0, 4)),
        description: firstLine.replace(/^--\s*/, '').trim(),
        sql,
      };
    });
}

// Same bookkeeping as the host (`_migrations` with a SHA-256 of each script), so that a test
// database and a real one carry the same tables.
export function applyMigrations(db: Connection, scripts: MigrationScript[] = readMigrations()) {
  db.exec(
    'CREATE TABLE IF NOT EXISTS _migrations (version INTEGER PRIMARY KEY, ' +
      'description TEXT NOT NULL, checksum TEXT NOT NULL, applied_at INTEGER NOT NULL)',
  );
  const applied = new Set(
    db
      .prepare('SELECT version FROM _migrations')
      .all()
      .map((r) => (r as { version: number }).version),
  );
  const record = db.prepare(
    'INSERT INTO _migrations (version, description, checksum, applied_at) VALUES (?, ?, ?, ?)',
  );
  for (const m of scripts) {
    if (applied.has(m.version)) continue;
    db.transaction(() => {
      db.exec(m.sql);
      const checksum = createHash('sha256').update(m.sql).digest('hex');
      record.run(m.version, m.description, checksum, Date.now());
    })();
  }
}

// The bridge carries JSON, and the host binds JSON integers as INTEGER, other numbers as REAL,
// booleans as 1 or 0 and arrays or objects as their JSON text. better-sqlite3 would bind every
// number as REAL, so integers go over as bigints.
function bindable(value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value === 'boolean') return value ? 1n : 0n;
  if (typeof value === 'number') {
    return Number.isSafeInteger(value) ? BigInt(value) : value;
  }
  if (typeof value === 'string') return value;
  return JSON.stringify(value);
}

// A read's answer in the host's form: names once (the last of a repeated name), rows as arrays,
// blobs as arrays of bytes.
interface RowsOut {
  columns: string[];
  rows: unknown[][];
}

// One statement: the twin refuses a read of several.
function readRows(statement: Database.Statement, bound: unknown[], out: RowsOut) {
  const names = statement.columns().map((c) => c.name);
  const kept = names.flatMap((name, i) => (names.indexOf(name, i + 1) < 0 ? [i] : []));
  out.columns = kept.map((i) => names[i]);
  const found = statement.raw(true).all(...bound) as unknown[][];
  for (const row of found) {
    out.rows.push(
      kept.map((i) => {
        const value = row[i];
        return Buffer.isBuffer(value) ? Array.from(value) : value;
      }),
    );
  }
}

function counters(conn: Connection): { changes: number; rowid: number } {
  const r = conn.prepare('SELECT total_changes() AS changes, last_insert_rowid() AS rowid').get();
  return r as { changes: number; rowid: number };
}

// Runs `query` like the host: one statement with its values, or a script of several statements
// without values. Returns [rowsAffected, lastInsertId]; rows are appended to `rows` when given.
function run(conn: Connection, query: string, values: unknown[], rows?: RowsOut) {
  const before = counters(conn).changes;
  let statement: Database.Statement;
  try {
    statement = conn.prepare(query);
  } catch (e) {
    if (!(e instanceof RangeError)) throw e;
    if (/no statements/.test(e.message)) {
      if (values.length > 0) {
        throw `Nombre de valeurs incorrect : la requête attend 0 valeur(s), ${values.length} fournie(s).`;
      }
      return [0, counters(conn).rowid];
    }
    if (!/more than one statement/.test(e.message)) throw e;
    if (values.length > 0) throw VALUES_NEED_ONE_STATEMENT;
    // better-sqlite3 cannot step through a script statement by statement, so a script's count
    // here also holds what triggers wrote (the host's does not).
    if (rows) throw 'sqlTwin: a select of several statements is not supported';
    conn.exec(query);
    const after = counters(conn);
    return [after.changes - before, after.rowid];
  }
  const expected = parameterCount(query);
  if (expected !== values.length) {
    throw `Nombre de valeurs incorrect : la requête attend ${expected} valeur(s), ${values.length} fournie(s).`;
  }
  const bound = values.map(bindable);
  // Rows the statement itself changed, as the host counts them: not those its triggers wrote.
  let changed = 0;
  if (statement.reader) {
    if (rows) readRows(statement, bound, rows);
    else statement.all(...bound);
    // A write with RETURNING reads rows too.
    if (counters(conn).changes !== before) changed = ownChanges(conn);
  } else {
    const info = statement.run(...bound);
    changed = counters(conn).changes === before ? 0 : info.changes;
  }
  return [changed, counters(conn).rowid];
}

function ownChanges(conn: Connection): number {
  return (conn.prepare('SELECT changes() AS n').get() as { n: number }).n;
}

// How many values one statement takes, as SQLite's bind-parameter count would say: "?"
// placeholders (and "?NNN", counted by their largest number) outside quotes and comments.
// better-sqlite3 does not expose the count, and its own text for a mismatch is not the host's.
function parameterCount(query: string): number {
  let count = 0;
  for (let i = 0; i < query.length; i++) {
    const c = query[i];
    if (c === "'" || c === '"' || c === '`' || c === '[') {
      const close = c === '[' ? ']' : c;
      i = query.indexOf(close, i + 1);
      if (i < 0) break;
    } else if (c === '-' && query[i + 1] === '-') {
      i = query.indexOf('\n', i);
      if (i < 0) break;
    } else if (c === '/' && query[i + 1] === '*') {
      i = query.indexOf('*/', i + 2);
      if (i < 0) break;
      i++;
    } else if (c === '?') {
      const digits = /^\d+/.exec(query.slice(i + 1))?.[0];
      if (digits) {
        count = Math.max(count, Number(digits));
        i += digits.length;
      } else {
        count++;
      }
    }
  }
  return count;
}

function valuesOf(args: HostArgs): unknown[] {
  const values = args.values;
  return Array.isArray(values) ? values : [];
}

// Migrating a file costs tens of milliseconds (one commit per script); copying the image of a
// database migrated in memory costs almost nothing. Built once per test worker.
let image: Buffer | null = null;
function migratedImage(): Buffer {
  if (!image) {
    const memory = new Database(':memory:');
    applyMigrations(memory);
    image = memory.serialize();
    memory.close();
  }
  return image;
}

export interface SqlTwin {
  // The bridge to install; more handlers (commands, log) may be added with `handle`.
  bridge: BridgeTwin;
  // The raw connection on the migrated database, for seeding and assertions.
  db: Connection;
  path: string;
  close(): void;
}

export interface SqlTwinOptions {
  // Database file; a fresh file in a temporary folder when absent.
  path?: string;
  // URL whose database is `path` and gets the migrations.
  url?: string;
}

export function createSqlTwin(options: SqlTwinOptions = {}): SqlTwin {
  const ownDir = options.path ? null : mkdtempSync(join(tmpdir(), 'orbeka-sql-'));
  const path = options.path ?? join(ownDir!, 'orbeka.db');
  const url = options.url ?? DESKTOP_DB_URL;

  const open = (file: string) => {
    const conn = new Database(file, { timeout: 5000 });
    // A test file need not survive a power cut, and syncing every commit to disk would cost
    // each suite far more than its queries.
    conn.pragma('synchronous = OFF');
    conn.pragma('journal_mode = WAL');
    return conn;
  };
  // A fresh file starts as a copy of the migrated image; an existing one is brought up to date.
  if (!existsSync(path)) writeFileSync(path, migratedImage());
  const db = open(path);
  applyMigrations(db);

  const files = new Map<string, Connection>([[url, db]]);
  const loaded = new Set<string>();

  const connectionFor = (key: unknown): Connection => {
    const name = String(key);
    if (!loaded.has(name)) throw notLoaded(name);
    return files.get(name)!;
  };

  const guarded =
    <T>(work: (args: HostArgs) => T) =>
    (raw: HostArgs) => {
      // What reaches the host is the JSON text of the arguments.
      const args = JSON.parse(JSON.stringify(raw)) as HostArgs;
      try {
        return work(args);
      } catch (e) {
        throw errorText(e);
      }
    };

  const bridge = createBridgeTwin({
    'sql|load': guarded(({ db: key }) => {
      const name = String(key);
      const file = name.startsWith('sqlite:') ? name.slice('sqlite:'.length) : '';
      if (!file || file === '.' || file === '..' || /[/\\:\p{Cc}]/u.test(file)) {
        throw invalidUrl(name);
      }
      // Like the host, it opens only the database it was given, never another file beside it.
      if (!files.has(name)) throw unknownDb(name);
      loaded.add(name);
      return name;
    }),
    'sql|execute': guarded((args) =>
      run(connectionFor(args.db), String(args.query), valuesOf(args)),
    ),
    'sql|select': guarded((args) => {
      const rows: RowsOut = { columns: [], rows: [] };
      run(connectionFor(args.db), String(args.query), valuesOf(args), rows);
      return rows;
    }),
    // The twin never replaces a file; tests script a replacement with `bridge.handle`.
    'sql|recovery': guarded(() => null),
    'sql|close': guarded(({ db: key }) => {
      if (key === undefined || key === null) {
        loaded.clear();
        return true;
      }
      if (!loaded.delete(String(key))) throw notLoaded(String(key));
      return true;
    }),
    'sql|batch': guarded((args) => {
      const statements = args.statements;
      if (!Array.isArray(statements)) throw 'Le lot doit être un tableau d’instructions.';
      statements.forEach((s, i) => {
        const hasRows = typeof s === 'object' && s !== null && 'rows' in s;
        const valid =
          typeof s === 'object' &&
          s !== null &&
          typeof s.query === 'string' &&
          (s.values === undefined || s.values === null || Array.isArray(s.values)) &&
          !(hasRows && 'values' in s) &&
          (!hasRows || (Array.isArray(s.rows) && s.rows.every((r: unknown) => Array.isArray(r))));
        if (!valid) {
          throw (
            `Instruction ${i + 1} du lot invalide : ` +
            'un objet {query, values} ou {query, rows} est attendu.'
          );
        }
      });
      const conn = connectionFor(args.db);
      if (statements.length === 0) return [];
      const typed = statements as {
        query: string;
        values?: unknown[] | null;
        rows?: unknown[][];
      }[];
      conn.exec('BEGIN IMMEDIATE');
      try {
        const results = typed.map((s) => {
          // The host refuses a commit among the statements; refusing up front keeps it atomic.
          if (/^\s*(COMMIT|END)\b/i.test(s.query)) throw OWN_TRANSACTION;
          if (s.rows) {
            let total: [number, number] = [0, 0];
            for (const row of s.rows) {
              const [changed, lastId] = run(conn, s.query, row);
              total = [total[0] + changed, lastId];
            }
            return total;
          }
          const pair = run(conn, s.query, s.values ?? []);
          if (!conn.inTransaction) throw OWN_TRANSACTION;
          return pair;
        });
        conn.exec('COMMIT');
        return results;
      } catch (e) {
        if (conn.inTransaction) conn.exec('ROLLBACK');
        throw e;
      }
    }),
  });

  return {
    bridge,
    db,
    path,
    close() {
      for (const conn of files.values()) conn.close();
      files.clear();
      loaded.clear();
      if (ownDir) rmSync(ownDir, { recursive: true, force: true });
    },
  };
}

// Seeds one row from an object of column values.
export function insertRow(db: Connection, table: string, row: Record<string, unknown>) {
  const columns = Object.keys(row);
  db.prepare(
    `INSERT INTO ${table} (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
  ).run(...Object.values(row));
}
