import { describe, expect, it } from 'vitest';
import { LocalDatabase } from '../../data';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { createSale, type SaleIdentity } from './createSale';
import { cartLine, payment, saleRequest } from './testing';

const { twin, db } = setupSqlTwin();

function identity(code = 'K7QX'): SaleIdentity {
  let n = 0;
  return {
    now: () => 1_000_000,
    ulid: (t) => `U${t}-${n++}`,
    uuid: (t) => `V${t}-${n++}`,
    deviceCode: code,
  };
}

const all = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).all(...values);
const count = (table: string) =>
  (twin.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n;

describe('createSale', () => {
  it('writes the order, lines, payments and their operations in push order', async () => {
    const sale = saleRequest({
      payments: [
        payment({ amount: 4000 }),
        payment({ amount: 6000, amountReceived: 10000, changeAmount: 4000 }),
      ],
    });
    const { orderId, reference } = await createSale(db, sale, identity());
    expect(reference).toBe('#POS_K7QX_1');

    expect(all('SELECT * FROM orders')).toMatchObject([
      {
        id: orderId,
        company_id: 'c1',
        shop_id: 's1',
        customer_id: null,
        reference,
        status: 'pending',
        currency: 'XAF',
        amount: 10000,
        source: 'POS',
        billing_status: 'paid',
        created_at: 1_000_000,
        _sync_status: 'pending',
      },
    ]);
    expect(
      all('SELECT product_id, variant_id, quantity FROM order_products ORDER BY price'),
    ).toEqual([
      { product_id: 'p1', variant_id: 'v1', quantity: 2 },
      // Without a variant the line is stored under its product id.
      { product_id: 'p2', variant_id: 'p2', quantity: 1 },
    ]);
    const ops = all(
      'SELECT entity, created_at, company_id, status, payload FROM _outbox ORDER BY created_at',
    ) as { entity: string; created_at: number; payload: string }[];
    expect(ops.map((o) => [o.entity, o.created_at])).toEqual([
      ['orders', 1_000_000],
      ['payments', 1_000_001],
      ['payments', 1_000_002],
    ]);
    expect(JSON.parse(ops[2].payload)).toMatchObject({ order_id: orderId, amount: 6000 });
    expect(all('SELECT created_at, metadata FROM payments ORDER BY created_at')).toEqual([
      {
        created_at: 1_000_001,
        metadata: expect.stringContaining('"offline_reference":"#POS_K7QX_1"'),
      },
      { created_at: 1_000_002, metadata: expect.stringContaining('"change_amount":4000') },
    ]);
  });

  it('numbers per company on this device', async () => {
    const refs = [];
    const ids = identity();
    for (const company of ['c1', 'c1', 'c2', 'c1']) {
      refs.push((await createSale(db, saleRequest({ companyId: company }), ids)).reference);
    }
    expect(refs).toEqual(['#POS_K7QX_1', '#POS_K7QX_2', '#POS_K7QX_1', '#POS_K7QX_3']);
  });

  it('leaves nothing and uses up no number when its last statement fails', async () => {
    twin.db.exec(
      "INSERT INTO product_variants (id, product_id, follow_stock, stock_quantity) VALUES ('v1', 'p1', 1, 5)",
    );
    twin.db.exec(
      "CREATE TRIGGER fail_payment_op BEFORE INSERT ON _outbox WHEN NEW.entity = 'payments' " +
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END",
    );
    const sale = saleRequest({
      cart: { ...saleRequest().cart, items: [cartLine({ followStock: true })] },
    });
    await expect(createSale(db, sale, identity())).rejects.toMatch('disk full');
    for (const table of ['orders', 'order_products', 'payments', '_outbox', 'pos_counters']) {
      expect(count(table), table).toBe(0);
    }
    expect(all('SELECT stock_quantity FROM product_variants')).toEqual([{ stock_quantity: 5 }]);

    twin.db.exec('DROP TRIGGER fail_payment_op');
    expect((await createSale(db, sale, identity())).reference).toBe('#POS_K7QX_1');
  });

  it('takes the next number when another writer took this one meanwhile', async () => {
    const ids = identity();
    let raced = false;
    const racing = new LocalDatabase(db.key);
    racing.batch = async (statements) => {
      if (!raced) {
        raced = true;
        twin.db.exec("INSERT INTO pos_counters (company_id, current_value) VALUES ('c1', 1)");
      }
      return LocalDatabase.prototype.batch.call(db, statements);
    };
    expect((await createSale(racing, saleRequest(), ids)).reference).toBe('#POS_K7QX_2');
    expect(all('SELECT current_value FROM pos_counters')).toEqual([{ current_value: 2 }]);
  });

  it('lowers the stock of the catalogue row of a configured line, never below 0', async () => {
    twin.db.exec(
      'INSERT INTO product_variants (id, product_id, follow_stock, stock_quantity) VALUES ' +
        "('v1', 'p1', 1, 5), ('v2', 'p1', 1, 1), ('v3', 'p1', 1, NULL), ('v4', 'p1', 0, 9)",
    );
    const items = [
      cartLine({ id: 'v1::o1+o2', variantId: 'v1', followStock: true, quantity: 3 }),
      cartLine({ id: 'v2', variantId: 'v2', followStock: true, quantity: 4 }),
      cartLine({ id: 'v3::svc::abcdefgh', variantId: 'v3', followStock: true, quantity: 1 }),
      cartLine({ id: 'v4', variantId: 'v4', followStock: false, quantity: 1 }),
    ];
    await createSale(db, saleRequest({ cart: { ...saleRequest().cart, items } }), identity());
    expect(all('SELECT id, stock_quantity FROM product_variants ORDER BY id')).toEqual([
      { id: 'v1', stock_quantity: 2 },
      { id: 'v2', stock_quantity: 0 },
      { id: 'v3', stock_quantity: 0 },
      { id: 'v4', stock_quantity: 9 },
    ]);
  });
});
