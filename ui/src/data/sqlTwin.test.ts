import { describe, expect, it } from 'vitest';
import { LocalDatabase, toRecords } from './localDatabase';
import { readMigrations } from './testing/sqlTwin';
import { setupSqlTwin } from './testing/setupSqlTwin';
import SQL_FAILURES from '../../../tests/shared/sql_failures.json';

const { twin, db } = setupSqlTwin();

describe('sql twin', () => {
  it('applies every migration and runs in WAL mode', () => {
    const versions = twin.db
      .prepare('SELECT version FROM _migrations ORDER BY version')
      .pluck()
      .all();
    expect(versions).toEqual(readMigrations().map((m) => m.version));
    expect(twin.db.pragma('journal_mode', { simple: true })).toBe('wal');
  });

  it('returns the host shapes and binds values the way the host does', async () => {
    const inserted = await db.execute(
      "INSERT INTO pos_counters (company_id, current_value) VALUES (?, ?), ('c2', 1)",
      ['c1', 7],
    );
    expect(inserted).toEqual({ rowsAffected: 2, lastInsertId: 2 });

    const rows = await db.select(
      "SELECT ? AS i, typeof(?) AS it, ? AS r, ? AS b, ? AS n, ? AS j, x'0102' AS blob",
      [7, 7, 1.5, true as unknown as number, null, ['a'] as unknown as string],
    );
    expect(rows).toEqual([
      { i: 7, it: 'integer', r: 1.5, b: 1, n: null, j: '["a"]', blob: [1, 2] },
    ]);
  });

  it('answers a read as the host does: the names once, each row as an array', async () => {
    await expect(
      db.selectRows("SELECT 1 AS a, 'x' AS b, 3 AS a, x'00ff' AS blob, NULL AS n"),
    ).resolves.toEqual({ columns: ['b', 'a', 'blob', 'n'], rows: [['x', 3, [0, 255], null]] });
    await expect(db.selectRows('SELECT 1 AS a WHERE 0')).resolves.toEqual({
      columns: ['a'],
      rows: [],
    });
    const [record] = await db.select('SELECT 1 AS z, 2 AS y, 3 AS z');
    expect(Object.entries(record)).toEqual([
      ['y', 2],
      ['z', 3],
    ]);
  });

  it('makes records with every column as an own key, "__proto__" included', () => {
    const [record] = toRecords({ columns: ['__proto__', 'x'], rows: [[1, 2]] });
    expect(Object.getPrototypeOf(record)).toBe(Object.prototype);
    expect(Object.entries(record)).toEqual([
      ['__proto__', 1],
      ['x', 2],
    ]);
  });

  // The host's facility runs the same cases (tests/host/sql): the twin answers as it does.
  it.each(SQL_FAILURES.cases)('rejects $query with the host’s text', async (c) => {
    await db.execute("INSERT INTO products (id, shop_id) VALUES ('p1', 's')");
    const run =
      c.operation === 'select' ? db.select(c.query, c.values) : db.execute(c.query, c.values);
    await expect(run).rejects.toBe(c.message);
  });

  it('refuses a database that was not loaded, an invalid address and an unknown name', async () => {
    await expect(new LocalDatabase('sqlite:other.db').select('SELECT 1')).rejects.toBe(
      'Base de données non chargée : « sqlite:other.db ».',
    );
    await expect(LocalDatabase.load('sqlite:../x.db')).rejects.toBe(
      'Adresse de base de données invalide : « sqlite:../x.db ».',
    );
    await expect(LocalDatabase.load('sqlite:notes.db')).rejects.toBe(
      'Base de données inconnue : « sqlite:notes.db ».',
    );
  });

  it('runs a batch atomically', async () => {
    const insert = 'INSERT INTO pos_counters (company_id, current_value) VALUES (?, 1)';
    await expect(
      db.batch([
        { query: insert, values: ['a'] },
        { query: insert, values: ['a'] },
      ]),
    ).rejects.toBe('UNIQUE constraint failed: pos_counters.company_id');
    await expect(
      db.batch([
        { query: insert, values: ['a'] },
        { query: 'COMMIT' },
        { query: insert, values: ['b'] },
      ]),
    ).rejects.toBe('Un lot ne peut ni valider ni annuler lui-même sa transaction.');
    expect(twin.db.prepare('SELECT COUNT(*) FROM pos_counters').pluck().get()).toBe(0);

    await expect(
      db.batch([
        { query: insert, values: ['a'] },
        { query: insert, values: ['b'] },
      ]),
    ).resolves.toEqual([
      { rowsAffected: 1, lastInsertId: 1 },
      { rowsAffected: 1, lastInsertId: 2 },
    ]);
  });

  it('runs one statement over many rows, all or nothing', async () => {
    const insert = 'INSERT INTO pos_counters (company_id, current_value) VALUES (?, ?)';
    await expect(
      db.batch([
        {
          query: insert,
          rows: [
            ['a', 1],
            ['b', 2],
            ['a', 3],
          ],
        },
      ]),
    ).rejects.toBe('UNIQUE constraint failed: pos_counters.company_id');
    expect(twin.db.prepare('SELECT COUNT(*) FROM pos_counters').pluck().get()).toBe(0);
    await expect(
      db.batch([
        {
          query: insert,
          rows: [
            ['a', 1],
            ['b', 2],
          ],
        },
      ]),
    ).resolves.toEqual([{ rowsAffected: 2, lastInsertId: 2 }]);
  });
});
