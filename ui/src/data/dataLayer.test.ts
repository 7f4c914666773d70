import { beforeEach, describe, expect, it } from 'vitest';
import { createDataLayer, type DataLayer } from './dataLayer';
import type { ListQuery } from './listQuery';
import { setupSqlTwin } from './testing/setupSqlTwin';

const { twin, db } = setupSqlTwin();
let data: DataLayer;

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function product(id: string, fields: Record<string, unknown> = {}) {
  const row = { id, shop_id: 's1', title: id, price: 10, is_active: 1, ...fields };
  const columns = Object.keys(row);
  twin.db
    .prepare(
      `INSERT INTO products (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    )
    .run(...Object.values(row));
}

function customer(id: string, fields: Record<string, unknown>) {
  const row = { id, company_id: 'c1', name: id, ...fields };
  const columns = Object.keys(row);
  twin.db
    .prepare(
      `INSERT INTO customers (${columns.join(', ')}) VALUES (${columns.map(() => '?').join(', ')})`,
    )
    .run(...Object.values(row));
}

const outbox = () =>
  twin.db.prepare('SELECT * FROM _outbox ORDER BY created_at, rowid').all() as Record<
    string,
    unknown
  >[];
const productRow = (id: string) =>
  twin.db.prepare('SELECT * FROM products WHERE id = ?').get(id) as Record<string, unknown>;

beforeEach(() => {
  data = createDataLayer(db);
});

describe('list', () => {
  beforeEach(() => {
    // Prices in no order of the titles, so that a sort by price cannot pass by a title order.
    const prices = [30, 50, 10, 40, 20];
    for (const [i, id] of ['P1', 'P2', 'P3', 'P4', 'P5'].entries()) {
      product(id, { price: prices[i] });
    }
  });

  it.each<[string, ListQuery['pagination'], number, number, string[]]>([
    ['no pagination', undefined, 1, 50, ['P1', 'P2', 'P3', 'P4', 'P5']],
    ['page 0', { page: 0, perPage: 2 }, 1, 2, ['P1', 'P2']],
    ['a negative page', { page: -4, perPage: 2 }, 1, 2, ['P1', 'P2']],
    ['a fractional page', { page: 2.9, perPage: 2 }, 2, 2, ['P3', 'P4']],
    ['perPage 0', { perPage: 0 }, 1, 1, ['P1']],
    ['perPage 500', { perPage: 500 }, 1, 200, ['P1', 'P2', 'P3', 'P4', 'P5']],
    ['perPage 12.7', { perPage: 12.7 }, 1, 12, ['P1', 'P2', 'P3', 'P4', 'P5']],
    ['a page past the end', { page: 9, perPage: 2 }, 9, 2, []],
    ['non-finite numbers', { page: NaN, perPage: Infinity }, 1, 50, ['P1', 'P2', 'P3', 'P4', 'P5']],
  ])('clamps %s', async (_, pagination, page, perPage, ids) => {
    const result = await data.products.list({ pagination });
    expect(result.items.map((p) => p.id)).toEqual(ids);
    expect({ page: result.page, perPage: result.perPage, total: result.total }).toEqual({
      page,
      perPage,
      total: 5,
    });
  });

  it.each<[string, ListQuery['sort'], string[]]>([
    [
      'by a sortable field, descending',
      [{ field: 'title', direction: 'desc' }],
      ['P5', 'P4', 'P3', 'P2', 'P1'],
    ],
    [
      'ascending unless "desc"',
      [{ field: 'price', direction: 'up' }],
      ['P3', 'P5', 'P1', 'P4', 'P2'],
    ],
    [
      'an unknown field: default order',
      [{ field: 'sku', direction: 'desc' }],
      ['P1', 'P2', 'P3', 'P4', 'P5'],
    ],
    [
      'an injected field: default order',
      [{ field: 'title; DROP TABLE products', direction: 'desc' }],
      ['P1', 'P2', 'P3', 'P4', 'P5'],
    ],
    [
      'the known entries of several',
      [{ field: 'nope' }, { field: 'price', direction: 'desc' }],
      ['P2', 'P4', 'P1', 'P5', 'P3'],
    ],
  ])('sorts %s', async (_, sort, ids) => {
    const result = await data.products.list({ sort });
    expect(result.items.map((p) => p.id)).toEqual(ids);
  });

  it('orders taxes by tax order then name by default', async () => {
    const insert = twin.db.prepare(
      'INSERT INTO taxes (id, company_id, name, tax_order) VALUES (?, ?, ?, ?)',
    );
    insert.run('t1', 'c1', 'B', 2);
    insert.run('t2', 'c1', 'Z', 1);
    insert.run('t3', 'c1', 'A', 2);
    const result = await data.taxes.list();
    expect(result.items.map((t) => t.id)).toEqual(['t2', 't3', 't1']);
  });

  it.each<[string, string, string[]]>([
    ['plain text', 'P3', ['P3']],
    ['a "%" wildcard, which widens the match', '50%', ['50% off', '500 g']],
    ['a quote', "l'eau", ["l'eau"]],
    ['an underscore wildcard', 'P_', ['P1', 'P2', 'P3', 'P4', 'P5']],
  ])('searches %s', async (_, search, ids) => {
    for (const id of ['50% off', '500 g', "l'eau"]) product(id);
    const result = await data.products.list({ search });
    expect(result.items.map((p) => p.id).sort()).toEqual(ids);
    expect(result.total).toBe(ids.length);
  });

  it('searches any of the search columns', async () => {
    customer('Alice', { phone: '+221 77 000', email: 'a@x.sn' });
    customer('Bob', { phone: '+33 6 000', email: 'bob@77.fr' });
    customer('Carl', { phone: '+1', email: 'c@x.com' });
    const result = await data.customers.list({ search: '77' });
    expect(result.items.map((c) => c.id)).toEqual(['Alice', 'Bob']);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ['shop', { shopId: 's2' }, ['Q1', 'Q2']],
    ['flag false', { isActive: false }, ['Q2']],
    ['both', { shopId: 's2', isActive: true }, ['Q1']],
    ['an empty id (ignored)', { shopId: '' }, ['P1', 'P2', 'P3', 'P4', 'P5', 'Q1', 'Q2']],
    [
      'a flag that is not a boolean (ignored)',
      { isActive: 0 },
      ['P1', 'P2', 'P3', 'P4', 'P5', 'Q1', 'Q2'],
    ],
  ])('filters by %s', async (_, filters, ids) => {
    product('Q1', { shop_id: 's2' });
    product('Q2', { shop_id: 's2', is_active: 0 });
    const result = await data.products.list({ filters, pagination: { perPage: 200 } });
    expect(result.items.map((p) => p.id)).toEqual(ids);
    expect(result.total).toBe(ids.length);
  });

  it('leaves soft-deleted rows out of lists, counts and get', async () => {
    product('P6', { _deleted: 1 });
    const result = await data.products.list({ search: 'P' });
    expect(result.items.map((p) => p.id)).not.toContain('P6');
    expect(result.total).toBe(5);
    expect(await data.products.get('P6')).toBeNull();
    expect(await data.products.get('missing')).toBeNull();
  });

  it('maps rows to camel-case records', async () => {
    twin.db
      .prepare(
        'INSERT INTO taxes (id, company_id, name, code, rate, fixed_amount, is_active, tax_order, is_withholding, created_at, updated_at, _sync_status) ' +
          "VALUES ('t1', 'c1', 'TVA', 'T18', 18, NULL, 0, NULL, 1, 1000, 2000, 'error')",
      )
      .run();
    expect(await data.taxes.get('t1')).toEqual({
      id: 't1',
      companyId: 'c1',
      name: 'TVA',
      code: 'T18',
      rate: 18,
      fixedAmount: null,
      isActive: false,
      taxOrder: null,
      isWithholding: true,
      createdAt: 1000,
      updatedAt: 2000,
      pendingSync: true,
    });
    expect((await data.products.get('P1'))?.pendingSync).toBe(false);
  });
});

describe('product writes', () => {
  it('create stores a pending row and queues its operation', async () => {
    const before = Date.now();
    const record = await data.products.create({ title: 'Café', price: 2.5, sku: '' });
    expect(record).toMatchObject({
      shopId: '',
      title: 'Café',
      description: null,
      price: 2.5,
      sku: '',
      barcode: null,
      isActive: true,
      pendingSync: true,
    });
    expect(record.id).toMatch(UUID_V7);
    expect(record.createdAt).toBeGreaterThanOrEqual(before);
    expect(record.updatedAt).toBe(record.createdAt);

    expect(productRow(record.id)).toMatchObject({
      shop_id: '',
      title: 'Café',
      price: 2.5,
      is_active: 1,
      created_at: record.createdAt,
      _local_updated_at: record.createdAt,
      _sync_status: 'pending',
      _deleted: 0,
    });
    const [op] = outbox();
    expect(op).toMatchObject({
      entity: 'products',
      entity_id: record.id,
      op_type: 'create',
      base_version: null,
      created_at: record.createdAt,
      status: 'pending',
      last_error: null,
      // No cache company recorded yet: the company signed in at the next push takes it.
      company_id: null,
    });
    expect(op.op_id).toMatch(UUID_V7);
    expect(op.payload).toBe(
      '{"title":"Café","description":null,"sku":null,"is_active":1,"price":2.5}',
    );
    expect(await data.products.get(record.id)).toEqual(record);
  });

  it('update overlays the patch, stores it and queues its operation', async () => {
    product('P1', { description: 'old', sku: 'S1', barcode: '123', _sync_status: 'synced' });
    twin.db.prepare("INSERT INTO _local_identity (id, company_id) VALUES (1, 'c1')").run();
    const updated = await data.products.update('P1', {
      title: 'New',
      isActive: false,
      price: undefined,
    });
    expect(updated).toMatchObject({
      id: 'P1',
      title: 'New',
      description: 'old',
      price: 10,
      isActive: false,
      barcode: '123',
      pendingSync: true,
    });
    expect(productRow('P1')).toMatchObject({
      title: 'New',
      is_active: 0,
      price: 10,
      updated_at: updated.updatedAt,
      _local_updated_at: updated.updatedAt,
      _sync_status: 'pending',
    });
    const [op] = outbox();
    // Written for the company whose cache holds the product.
    expect(op).toMatchObject({
      entity_id: 'P1',
      op_type: 'update',
      created_at: updated.updatedAt,
      company_id: 'c1',
    });
    expect(JSON.parse(String(op.payload))).toEqual({
      title: 'New',
      description: 'old',
      sku: 'S1',
      is_active: 0,
      price: 10,
    });
  });

  it.each([
    ['a missing product', 'nope'],
    ['a soft-deleted product', 'gone'],
  ])('update of %s fails and writes nothing', async (_, id) => {
    product('gone', { _deleted: 1, _sync_status: 'synced' });
    await expect(data.products.update(id, { title: 'x' })).rejects.toThrow(
      `Cannot update product ${id}: not found.`,
    );
    expect(outbox()).toEqual([]);
    expect(productRow('gone')).toMatchObject({ title: 'gone', _sync_status: 'synced' });
  });

  it('delete soft-deletes the row and queues an operation without payload', async () => {
    product('P1');
    await data.products.delete('P1');
    expect(productRow('P1')).toMatchObject({ _deleted: 1, _sync_status: 'pending' });
    expect(await data.products.get('P1')).toBeNull();
    const [op] = outbox();
    expect(op).toMatchObject({
      entity_id: 'P1',
      op_type: 'delete',
      payload: null,
      status: 'pending',
    });
    expect(productRow('P1')._local_updated_at).toBe(op.created_at);
  });
});
