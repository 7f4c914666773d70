import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_DB_URL, LocalDatabase } from './localDatabase';
import { localReset } from './localReset';
import { setupSqlTwin } from './testing/setupSqlTwin';
import { insertRow } from './testing/sqlTwin';

const { twin } = setupSqlTwin();

// The NOT NULL columns each mirrored table needs besides its id.
const REQUIRED: Record<string, Record<string, unknown>> = {
  payments: {
    order_id: 'o',
    company_id: 'old',
    shop_id: 's',
    method: 'cash',
    amount: 1,
    created_at: 1,
    updated_at: 1,
  },
  orders: { company_id: 'old', shop_id: 's', reference: '#POS_A_1', created_at: 1, updated_at: 1 },
  customers: { company_id: 'old' },
  products: { shop_id: 's' },
  product_variants: { product_id: 'p' },
  collections: { company_id: 'old' },
  discounts: { company_id: 'old' },
  taxes: { company_id: 'old' },
  treasury_accounts: { company_id: 'old', label: 'Caisse' },
  shops: { company_id: 'old' },
  users: { company_id: 'old' },
  companies: {},
};
const TABLES = Object.keys(REQUIRED);

const insert = (table: string, row: Record<string, unknown>) => insertRow(twin.db, table, row);

const ids = (table: string, key = 'id') =>
  twin.db.prepare(`SELECT ${key} FROM ${table} ORDER BY 1`).pluck().all();
const identity = () =>
  twin.db.prepare('SELECT company_id FROM _local_identity WHERE id = 1').pluck().get();

describe('localReset', () => {
  it('wipes an empty database without identity and records the company', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'c1')).resolves.toBe(true);
    expect(identity()).toBe('c1');
    for (const table of TABLES) expect(ids(table)).toEqual([]);
  });

  it('wipes once for the same company, then leaves the cache alone', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    insert('products', { id: 'p1', shop_id: 's' });
    insert('_sync_state', { company_id: 'c1', entity: 'products', cursor: '9' });

    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'c1')).resolves.toBe(true);
    expect(info).toHaveBeenCalledTimes(1);
    expect(info.mock.calls[0][0]).toMatch(/^\[data\] .*\(unknown\).*c1.*wiping synced rows/);
    expect(ids('products')).toEqual([]);

    insert('products', { id: 'p2', shop_id: 's' });
    insert('_sync_state', { company_id: 'c1', entity: 'products', cursor: '10' });
    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'c1')).resolves.toBe(false);
    expect(info).toHaveBeenCalledTimes(1);
    expect(ids('products')).toEqual(['p2']);
    expect(ids('_sync_state', 'cursor')).toEqual(['10']);
  });

  it('on a change of company keeps unpushed work and device data, drops the rest', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    insert('_local_identity', { id: 1, company_id: 'old' });
    for (const table of TABLES) {
      for (const status of ['synced', 'pending', 'error']) {
        insert(table, { id: status, ...REQUIRED[table], _sync_status: status });
      }
    }
    insert('products', { id: 'deleted', shop_id: 's', _deleted: 1, _sync_status: 'pending' });
    for (const product of ['synced', 'pending', 'deleted', 'never']) {
      insert('product_shops', { product_id: product, shop_id: 's' });
      insert('product_collections', { product_id: product, collection_id: 'k' });
    }
    for (const discount of ['synced', 'error'])
      insert('discount_shops', { discount_id: discount, shop_id: 's' });
    for (const order of ['synced', 'pending']) {
      insert('order_products', {
        id: `line-${order}`,
        order_id: order,
        product_id: 'p',
        variant_id: 'p',
        price: 1,
        quantity: 1,
        created_at: 1,
      });
    }
    insert('_sync_state', { company_id: 'old', entity: 'products', cursor: '5' });
    insert('_sync_state', { company_id: 'other', entity: 'orders', cursor: '7' });
    insert('_outbox', {
      op_id: 'op',
      entity: 'orders',
      entity_id: 'pending',
      op_type: 'create',
      created_at: 1,
    });
    insert('pos_drafts', {
      id: 'd',
      company_id: 'old',
      shop_id: 's',
      cart_json: '{}',
      saved_at: 1,
    });
    insert('pos_counters', { company_id: 'old', current_value: 3 });
    insert('media_cache', { source_url: 'http://img/1', updated_at: 1 });

    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'new')).resolves.toBe(true);

    for (const table of TABLES) {
      expect([table, ids(table)]).toEqual([
        table,
        table === 'products' ? ['deleted', 'error', 'pending'] : ['error', 'pending'],
      ]);
    }
    expect(ids('product_shops', 'product_id')).toEqual(['deleted', 'pending']);
    expect(ids('product_collections', 'product_id')).toEqual(['deleted', 'pending']);
    expect(ids('discount_shops', 'discount_id')).toEqual(['error']);
    expect(ids('order_products')).toEqual(['line-pending']);
    expect(ids('_sync_state', 'entity')).toEqual([]);
    expect(identity()).toBe('new');
    expect(ids('_outbox', 'op_id')).toEqual(['op']);
    expect(ids('pos_drafts')).toEqual(['d']);
    expect(ids('pos_counters', 'company_id')).toEqual(['old']);
    expect(ids('media_cache', 'source_url')).toEqual(['http://img/1']);
  });

  it("keeps another company's unpushed sale, its operations and the synced rows it needs", async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    insert('_local_identity', { id: 1, company_id: 'A' });
    const order = (id: string, status: string, customer: string | null = null) =>
      insert('orders', {
        id,
        ...REQUIRED.orders,
        company_id: 'A',
        customer_id: customer,
        _sync_status: status,
      });
    const op = (entity: string, entityId: string) =>
      insert('_outbox', {
        op_id: `op-${entityId}`,
        entity,
        entity_id: entityId,
        op_type: 'create',
        created_at: 1,
        company_id: 'A',
      });
    // A sale still waiting, for a customer pulled from the platform.
    order('sale', 'pending', 'pulled-customer');
    op('orders', 'sale');
    insert('customers', { id: 'pulled-customer', company_id: 'A', _sync_status: 'synced' });
    // An order already applied whose payment still waits.
    order('applied', 'synced');
    insert('payments', {
      id: 'late-pay',
      ...REQUIRED.payments,
      order_id: 'applied',
      _sync_status: 'pending',
    });
    op('payments', 'late-pay');
    // A pull marked this one synced while its operation is still queued.
    order('pulled-over', 'synced');
    op('orders', 'pulled-over');
    // Nothing waits on these.
    order('old', 'synced', 'other-customer');
    insert('customers', { id: 'other-customer', company_id: 'A', _sync_status: 'synced' });
    for (const id of ['sale', 'applied', 'old']) {
      insert('order_products', {
        id: `line-${id}`,
        order_id: id,
        product_id: 'p',
        variant_id: 'p',
        price: 1,
        quantity: 1,
        created_at: 1,
      });
    }

    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'B')).resolves.toBe(true);

    expect(ids('orders')).toEqual(['applied', 'pulled-over', 'sale']);
    expect(ids('order_products')).toEqual(['line-applied', 'line-sale']);
    expect(ids('payments')).toEqual(['late-pay']);
    expect(ids('customers')).toEqual(['pulled-customer']);
    expect(
      twin.db.prepare('SELECT op_id, company_id, status FROM _outbox ORDER BY 1').all(),
    ).toEqual([
      { op_id: 'op-late-pay', company_id: 'A', status: 'pending' },
      { op_id: 'op-pulled-over', company_id: 'A', status: 'pending' },
      { op_id: 'op-sale', company_id: 'A', status: 'pending' },
    ]);
  });

  it('lets a database failure reach the caller', async () => {
    twin.db.exec('DROP TABLE _local_identity');
    await expect(localReset(await LocalDatabase.load(DESKTOP_DB_URL), 'c1')).rejects.toBe(
      'no such table: _local_identity',
    );
  });
});
