import Database from 'better-sqlite3';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { applyMigrations, readMigrations } from './testing/sqlTwin';

// An outbox queued before operations knew their company, then upgraded.
let db: Database.Database;
beforeEach(() => {
  db = new Database(':memory:');
  applyMigrations(db, readMigrations().slice(0, 17));
});
afterEach(() => db.close());

function queue(opId: string, entity: string, entityId: string, payload: string | null) {
  db.prepare(
    'INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at) ' +
      "VALUES (?, ?, ?, 'create', ?, 1)",
  ).run(opId, entity, entityId, payload);
}

const companies = () =>
  Object.fromEntries(
    db
      .prepare('SELECT op_id, company_id FROM _outbox')
      .all()
      .map((r) => {
        const row = r as { op_id: string; company_id: string | null };
        return [row.op_id, row.company_id];
      }),
  );

describe('upgrading an outbox to operations that know their company', () => {
  it('takes the company from the payload, else the local row, else the cache', () => {
    db.prepare("INSERT INTO _local_identity (id, company_id) VALUES (1, 'cache')").run();
    db.prepare(
      'INSERT INTO orders (id, company_id, shop_id, reference, created_at, updated_at) ' +
        "VALUES ('o1', 'row-company', 's', 'R', 1, 1)",
    ).run();
    queue('named', 'orders', 'o1', '{"company_id":"A"}');
    queue('numeric', 'payments', 'x', '{"company_id":42}');
    queue('from-row', 'orders', 'o1', '{"amount":1}');
    queue('empty-name', 'orders', 'o1', '{"company_id":""}');
    queue('unreadable', 'customers', 'gone', '{not json');
    queue('not-an-object', 'customers', 'gone', '[1]');
    queue('product', 'products', 'p1', null);

    applyMigrations(db);

    expect(companies()).toEqual({
      named: 'A',
      numeric: '42',
      'from-row': 'row-company',
      'empty-name': 'row-company',
      unreadable: 'cache',
      'not-an-object': 'cache',
      product: 'cache',
    });
  });

  it('leaves it unknown when nothing names one, for the next company to push', () => {
    queue('product', 'products', 'p1', '{"title":"Café"}');
    applyMigrations(db);
    expect(companies()).toEqual({ product: null });
  });
});
