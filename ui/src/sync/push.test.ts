import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_DB_URL, LocalDatabase } from '../data';
import { setupSqlTwin } from '../data/testing/setupSqlTwin';
import { insertRow } from '../data/testing/sqlTwin';
import {
  recoveredCustomerName,
  SALE_LINES_MISSING,
  SALE_PAYMENTS_MISSING,
  type OutboxOperation,
  type PushResponse,
} from './outbox';
import { SyncPusher } from './pusher';
import { SyncStore } from './syncStore';

const { twin } = setupSqlTwin();

const insert = (table: string, row: Record<string, unknown>) => insertRow(twin.db, table, row);

const all = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).all(...values);
const get = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).get(...values);

function queue(opId: string, entity: string, entityId: string, createdAt: number, extra = {}) {
  insert('_outbox', {
    op_id: opId,
    entity,
    entity_id: entityId,
    op_type: 'create',
    payload: JSON.stringify({ id: entityId }),
    created_at: createdAt,
    ...extra,
  });
}

// A sale as the till writes it: the order, its lines, its payments and one operation each,
// the i-th payment one millisecond after the previous.
function seedSale(orderId: string, paymentIds: string[], at = 1000) {
  insert('orders', {
    id: orderId,
    company_id: 'c1',
    shop_id: 's1',
    reference: '#POS_A_1',
    subtotal: 30,
    amount: 30,
    created_at: at,
    updated_at: at,
  });
  for (const [i, line] of ['l1', 'l2'].entries()) {
    insert('order_products', {
      id: `${orderId}-${line}`,
      order_id: orderId,
      product_id: 'p1',
      variant_id: i === 0 ? 'p1' : 'v2',
      price: 15,
      quantity: 1,
      created_at: at,
    });
  }
  queue(`op-${orderId}`, 'orders', orderId, at);
  // A sale is never without a payment; without ids given, its one payment reached the
  // platform in an earlier run.
  if (paymentIds.length === 0) {
    insert('payments', {
      id: `${orderId}-paid`,
      order_id: orderId,
      company_id: 'c1',
      shop_id: 's1',
      method: 'cash',
      amount: 30,
      created_at: at + 1,
      updated_at: at + 1,
      _sync_status: 'synced',
    });
  }
  paymentIds.forEach((id, i) => {
    insert('payments', {
      id,
      order_id: orderId,
      company_id: 'c1',
      shop_id: 's1',
      method: 'cash',
      amount: 15,
      created_at: at + i + 1,
      updated_at: at + i + 1,
    });
    queue(`op-${id}`, 'payments', id, at + i + 1);
  });
}

type Answer = (ops: OutboxOperation[]) => Partial<PushResponse>;
const applyAll: Answer = (ops) => ({
  results: ops.map((op) => ({ op_id: op.op_id, status: 'applied' })),
  conflicts: [],
});

function fakeTransport(answer: Answer = applyAll) {
  const sent: OutboxOperation[][] = [];
  return {
    sent,
    push: vi.fn(async (body: { operations: OutboxOperation[] }, _companyId: string) => {
      sent.push(body.operations);
      return answer(body.operations);
    }),
  };
}

async function pushWith(answer?: Answer) {
  const store = await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => 'c1');
  const transport = fakeTransport(answer);
  await new SyncPusher(store, transport).pushAll();
  return { store, transport };
}

describe('push', () => {
  it('sends 120 operations as 50, 50 and 20, oldest first, and empties the outbox', async () => {
    for (let i = 0; i < 120; i++) {
      // Written out of order: the push order is the creation time, not the insertion order.
      queue(`op-${String(i).padStart(3, '0')}`, 'products', `p${i}`, 10_000 - i);
    }
    const { transport, store } = await pushWith();
    expect(transport.sent.map((batch) => batch.length)).toEqual([50, 50, 20]);
    const createdOrder = transport.sent.flat().map((op) => op.entity_id);
    expect(createdOrder.slice(0, 2)).toEqual(['p119', 'p118']);
    expect(createdOrder.at(-1)).toBe('p0');
    await expect(store.pendingCount()).resolves.toBe(0);
  });

  it("sends only the signed-in company's operations, under its header; the others wait", async () => {
    let company = 'c1';
    queue('op-a', 'orders', 'oA', 1, { company_id: 'c1' });
    queue('op-b', 'orders', 'oB', 2, { company_id: 'c2' });
    // Queued before operations knew their company: the first company to push takes it.
    queue('op-old', 'products', 'p1', 3);
    const store = await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => company);
    const transport = fakeTransport();
    const pusher = new SyncPusher(store, transport);

    await pusher.pushAll();
    expect(
      transport.push.mock.calls.map(([body, header]) => [
        header,
        body.operations.map((op) => op.op_id),
      ]),
    ).toEqual([['c1', ['op-a', 'op-old']]]);
    expect(all('SELECT op_id, status, company_id FROM _outbox')).toEqual([
      { op_id: 'op-b', status: 'pending', company_id: 'c2' },
    ]);
    await expect(store.pendingCount()).resolves.toBe(0);
    await expect(store.otherCompaniesPendingCount()).resolves.toBe(1);

    // The company that signs in later finds its operations as they were.
    company = 'c2';
    await expect(store.pendingCount()).resolves.toBe(1);
    await pusher.pushAll();
    expect(transport.push.mock.calls.at(-1)![1]).toBe('c2');
    expect(transport.sent.at(-1)!.map((op) => op.op_id)).toEqual(['op-b']);
    expect(all('SELECT op_id FROM _outbox')).toEqual([]);
  });

  it('creates a row once when two create operations wait for it', async () => {
    // The store opened between a sale's order and its operation: recovery queued one, then
    // the till wrote its own.
    seedSale('o1', []);
    queue('op-till', 'orders', 'o1', 1000);
    const { transport } = await pushWith((ops) => ({
      results: ops.map((op) => ({ op_id: op.op_id, status: 'applied', entity_id: 'srv-o1' })),
      conflicts: [],
    }));
    expect(transport.sent.flat().map((op) => op.op_id)).toEqual(['op-o1']);
    expect(all('SELECT op_id FROM _outbox')).toEqual([]);
    expect(all('SELECT id, _sync_status FROM orders')).toEqual([
      { id: 'srv-o1', _sync_status: 'synced' },
    ]);
  });

  it('adopts the platform ids of an order, its lines follow it, its payments too', async () => {
    seedSale('01LOCALORDER', ['01LOCALPAY1', '01LOCALPAY2']);
    const { transport } = await pushWith((ops) => ({
      results: ops.map((op) => ({
        op_id: op.op_id,
        status: 'applied',
        entity_id: `srv-${op.entity_id}`,
        version: 7,
        server_payload: op.entity === 'orders' ? { reference: 'CMD-0042' } : {},
      })),
      conflicts: [],
    }));

    expect(transport.sent).toHaveLength(1);
    expect(transport.sent[0].map((op) => op.entity_id)).toEqual([
      '01LOCALORDER',
      '01LOCALPAY1',
      '01LOCALPAY2',
    ]);
    expect(transport.sent[0][0]).toEqual({
      op_id: 'op-01LOCALORDER',
      entity: 'orders',
      entity_id: '01LOCALORDER',
      op_type: 'create',
      base_version: null,
      payload: { id: '01LOCALORDER' },
    });
    expect(all('SELECT id, reference, _sync_status, _server_updated_at FROM orders')).toEqual([
      {
        id: 'srv-01LOCALORDER',
        reference: 'CMD-0042',
        _sync_status: 'synced',
        _server_updated_at: 7,
      },
    ]);
    expect(all('SELECT DISTINCT order_id FROM order_products')).toEqual([
      { order_id: 'srv-01LOCALORDER' },
    ]);
    expect(all('SELECT COUNT(*) AS n FROM order_products')).toEqual([{ n: 2 }]);
    expect(all('SELECT id, order_id, _sync_status FROM payments ORDER BY id')).toEqual([
      { id: 'srv-01LOCALPAY1', order_id: 'srv-01LOCALORDER', _sync_status: 'synced' },
      { id: 'srv-01LOCALPAY2', order_id: 'srv-01LOCALORDER', _sync_status: 'synced' },
    ]);
    expect(all('SELECT * FROM _outbox')).toEqual([]);
  });

  it('takes the place of a platform copy that the pull brought first', async () => {
    // The answer of an earlier run was lost; the pull then brought the order under its
    // platform id, with the line the platform holds.
    seedSale('01LOCALORDER', []);
    insert('orders', {
      id: 'srv-1',
      company_id: 'c1',
      shop_id: 's1',
      reference: 'CMD-1',
      created_at: 1,
      updated_at: 1,
      _sync_status: 'synced',
    });
    insert('order_products', {
      id: 'srv-line',
      order_id: 'srv-1',
      product_id: 'p1',
      variant_id: 'p1',
      price: 15,
      quantity: 2,
      created_at: 1,
    });
    await pushWith((ops) => ({
      results: ops.map((op) => ({ op_id: op.op_id, status: 'applied', entity_id: 'srv-1' })),
      conflicts: [],
    }));
    expect(all('SELECT id, _sync_status FROM orders')).toEqual([
      { id: 'srv-1', _sync_status: 'synced' },
    ]);
    expect(all('SELECT id FROM order_products ORDER BY id')).toEqual([
      { id: '01LOCALORDER-l1' },
      { id: '01LOCALORDER-l2' },
    ]);
    expect(all('SELECT * FROM _outbox')).toEqual([]);
  });

  it('rewrites an adopted customer id in its orders and inside stored carts', async () => {
    insert('customers', { id: '01LOCALCUST', company_id: 'c1', name: 'Awa', created_at: 5 });
    queue('op-c', 'customers', '01LOCALCUST', 5);
    insert('orders', {
      id: 'o-srv',
      company_id: 'c1',
      shop_id: 's1',
      customer_id: '01LOCALCUST',
      reference: 'R',
      created_at: 1,
      updated_at: 1,
      _sync_status: 'synced',
    });
    const cart = (id: string) => JSON.stringify({ customer: { id, name: 'Awa' }, lines: [] });
    insert('pos_drafts', {
      id: 'active:c1:s1',
      company_id: 'c1',
      shop_id: 's1',
      cart_json: cart('01LOCALCUST'),
      saved_at: 1,
    });
    insert('pos_drafts', {
      id: 'd2',
      company_id: 'c1',
      shop_id: 's1',
      cart_json: cart('someone-else'),
      saved_at: 1,
    });

    await pushWith((ops) => ({
      results: ops.map((op) => ({ op_id: op.op_id, status: 'applied', entity_id: 'cust-9' })),
      conflicts: [],
    }));

    expect(all('SELECT id, _sync_status FROM customers')).toEqual([
      { id: 'cust-9', _sync_status: 'synced' },
    ]);
    expect(get('SELECT customer_id FROM orders')).toEqual({ customer_id: 'cust-9' });
    expect(all('SELECT id, cart_json FROM pos_drafts ORDER BY id')).toEqual([
      { id: 'active:c1:s1', cart_json: cart('cust-9') },
      { id: 'd2', cart_json: cart('someone-else') },
    ]);
  });

  it.each([
    {
      name: 'a conflict',
      answer: { results: [], conflicts: [{ op_id: 'op-o1', server_payload: {}, reason: 'stale' }] },
      status: 'conflict',
      lastError: 'stale',
    },
    {
      name: 'a rejection with its error',
      answer: {
        results: [{ op_id: 'op-o1', status: 'rejected', error: 'Bad shop' }],
        conflicts: [],
      },
      status: 'failed',
      lastError: 'Bad shop',
    },
    {
      name: 'a rejection without error',
      answer: { results: [{ op_id: 'op-o1', status: 'invalid' }], conflicts: [] },
      status: 'failed',
      lastError: 'invalid',
    },
  ])(
    '$name stops the operation and puts the order in error',
    async ({ answer, status, lastError }) => {
      seedSale('o1', []);
      queue('op-later', 'products', 'p1', 5000);
      const { transport, store } = await pushWith((ops) =>
        ops[0].op_id === 'op-o1'
          ? { ...answer, results: [...answer.results, { op_id: 'op-later', status: 'applied' }] }
          : applyAll(ops),
      );
      expect(transport.sent).toHaveLength(1);
      expect(all('SELECT op_id, status, last_error FROM _outbox')).toEqual([
        { op_id: 'op-o1', status, last_error: lastError },
      ]);
      expect(get('SELECT _sync_status, reference FROM orders')).toEqual({
        _sync_status: 'error',
        reference: '#POS_A_1',
      });
      await expect(store.pendingCount()).resolves.toBe(0);
    },
  );

  it('stops after an answer shorter than the batch; the rest stays pending', async () => {
    for (let i = 0; i < 60; i++) queue(`op-${i}`, 'products', `p${i}`, 100 + i);
    const { transport, store } = await pushWith((ops) => applyAll(ops.slice(0, 10)));
    expect(transport.sent.map((b) => b.length)).toEqual([50]);
    await expect(store.pendingCount()).resolves.toBe(50);
  });

  it('fails the run on an answer without results or conflicts and changes nothing', async () => {
    seedSale('o1', ['p1']);
    const store = await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => 'c1');
    const transport = fakeTransport(() => ({ results: [] }));
    await expect(new SyncPusher(store, transport).pushAll()).rejects.toThrow(/Malformed/);
    expect(all("SELECT op_id FROM _outbox WHERE status = 'pending'")).toHaveLength(2);
    expect(get('SELECT _sync_status FROM orders')).toEqual({ _sync_status: 'pending' });
  });

  it('sets aside an operation whose payload cannot be read and sends the others', async () => {
    queue('op-bad', 'products', 'p1', 1, { payload: '{not json' });
    queue('op-delete', 'products', 'p2', 2, { payload: null, op_type: 'delete' });
    const { transport } = await pushWith();
    expect(transport.sent.flat()).toEqual([
      {
        op_id: 'op-delete',
        entity: 'products',
        entity_id: 'p2',
        op_type: 'delete',
        base_version: null,
      },
    ]);
    expect(get('SELECT status, last_error FROM _outbox')).toEqual({
      status: 'failed',
      last_error: expect.stringMatching(/^Invalid outbox payload: /),
    });
  });
});

describe('repair when the store opens', () => {
  it.each([
    ['No sync handler for entity: orders', 'orders', true],
    ['POS shop not found for company.', 'orders', true],
    ['POS order not found for payment.', 'payments', true],
    ['POS treasury account not found for company.', 'payments', true],
    ['POS shop not found for company', 'orders', false],
    ['Amount mismatch', 'orders', false],
    ['No sync handler for entity: products', 'products', false],
  ])('%s on %s re-queued under its own op_id: %s', async (error, entity, requeued) => {
    seedSale('o1', ['pay1']);
    insert('products', { id: 'prod1', shop_id: 's1', _sync_status: 'pending' });
    const entityId = { orders: 'o1', payments: 'pay1', products: 'prod1' }[entity]!;
    const opId = `op-${entityId}`;
    if (entity === 'products') queue(opId, 'products', 'prod1', 1);
    // Another company's operation: its copy stays that company's.
    twin.db
      .prepare(
        "UPDATE _outbox SET status = 'failed', last_error = ?, company_id = 'c9' WHERE op_id = ?",
      )
      .run(error, opId);
    twin.db.prepare(`UPDATE ${entity} SET _sync_status = 'error' WHERE id = ?`).run(entityId);
    const before = get('SELECT payload, created_at, company_id FROM _outbox WHERE op_id = ?', opId);

    await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => 'c1');

    const rows = all(
      'SELECT op_id, status, last_error, payload, created_at, company_id FROM _outbox WHERE entity_id = ?',
      entityId,
    ) as { op_id: string; status: string; last_error: string | null }[];
    expect(rows).toHaveLength(1);
    const local = get(`SELECT _sync_status FROM ${entity} WHERE id = ?`, entityId);
    if (requeued) {
      // The same op_id: a platform that applied it after all answers with that application.
      expect(rows[0]).toEqual({
        ...(before as object),
        op_id: opId,
        status: 'pending',
        last_error: null,
      });
      expect(local).toEqual({ _sync_status: 'pending' });
    } else {
      expect(rows[0]).toMatchObject({ op_id: opId, status: 'failed', last_error: error });
      expect(local).toEqual({ _sync_status: 'error' });
    }
  });

  it('queues a pending order, its payment and a customer that lost their operations', async () => {
    seedSale('o1', ['pay1']);
    twin.db.prepare('UPDATE orders SET customer_id = ?, metadata = ?').run('cu1', '{"note":"x"}');
    twin.db.prepare('UPDATE payments SET metadata = ?').run('not json');
    insert('customers', {
      id: 'cu1',
      company_id: 'c1',
      first_name: 'Awa',
      last_name: 'Diop',
      _sync_status: 'pending',
    });
    // An order in error already has its (failed) operation: nothing new for it.
    seedSale('o2', [], 2000);
    twin.db.prepare("UPDATE orders SET _sync_status = 'error' WHERE id = 'o2'").run();
    twin.db.prepare("UPDATE _outbox SET status = 'failed' WHERE entity_id = 'o2'").run();
    twin.db.prepare("DELETE FROM _outbox WHERE entity_id IN ('o1', 'pay1')").run();
    // Another company's customer: queued for that company, not sent under this one.
    insert('customers', { id: 'cu2', company_id: 'c2', name: 'Bea', _sync_status: 'pending' });

    const store = await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => 'c1');
    expect(get("SELECT company_id FROM _outbox WHERE entity_id = 'cu2'")).toEqual({
      company_id: 'c2',
    });

    const ops = await store.claimOutbox(50, 'c1');
    expect(ops.map((op) => [op.entity, op.entity_id])).toEqual([
      ['orders', 'o1'],
      ['payments', 'pay1'],
      ['customers', 'cu1'],
    ]);
    const [order, payment, customer] = ops.map((op) => op.payload as Record<string, unknown>);
    expect(order).toEqual({
      id: 'o1',
      company_id: 'c1',
      shop_id: 's1',
      customer_id: 'cu1',
      customerId: 'cu1',
      reference: '#POS_A_1',
      status: 'pending',
      state: 'invoice',
      source: 'POS',
      currency: null,
      amount: 30,
      products: [
        { product_id: 'p1', variant_id: null, title: null, price: 15, quantity: 1 },
        { product_id: 'p1', variant_id: 'v2', title: null, price: 15, quantity: 1 },
      ],
      discounts: [],
      taxes: [],
      metadata: { note: 'x', offline_reference: '#POS_A_1', recovered_from_local: true },
      billing: { status: 'pending', subtotal: 30, discount_total: 0, tax_total: 0, total: 30 },
    });
    expect(payment.metadata).toEqual({ recovered_from_local: true });
    expect(customer).toEqual({
      id: 'cu1',
      company_id: 'c1',
      name: 'Awa Diop',
      email: null,
      phone: null,
      type: 'individual',
    });
    // Opening again finds nothing more to recover.
    await SyncStore.open(await LocalDatabase.load(DESKTOP_DB_URL), () => 'c1');
    await expect(store.pendingCount()).resolves.toBe(3);
  });

  it.each([
    [{ name: '  Awa Diop ' }, 'Awa Diop'],
    [{ name: '   ', first_name: 'Awa', last_name: null }, 'Awa'],
    [{ name: null, first_name: ' ', last_name: 'Diop' }, 'Diop'],
    [{ name: null, first_name: null, last_name: null }, 'Client'],
  ])('names a recovered customer %j as %s', (row, name) => {
    expect(recoveredCustomerName(row)).toBe(name);
  });

  // Sales written by older builds, one statement at a time, and cut short by a crash.
  it.each([
    {
      name: 'no line, operation lost',
      seed: () => {
        seedSale('o1', ['pay1']);
        twin.db.exec("DELETE FROM order_products; DELETE FROM _outbox WHERE entity = 'orders'");
      },
      reason: SALE_LINES_MISSING,
    },
    {
      name: 'a line short of the subtotal',
      seed: () => {
        seedSale('o1', ['pay1']);
        twin.db.exec("DELETE FROM order_products WHERE id = 'o1-l2'");
      },
      reason: SALE_LINES_MISSING,
    },
    {
      name: 'its operation queued, its payments never written',
      seed: () => {
        seedSale('o1', ['pay1']);
        twin.db.exec("DELETE FROM payments; DELETE FROM _outbox WHERE entity = 'payments'");
      },
      reason: SALE_PAYMENTS_MISSING,
    },
    {
      name: 'paid, one of two payments written',
      seed: () => {
        seedSale('o1', ['pay1', 'pay2']);
        twin.db.exec(
          "UPDATE orders SET billing_status = 'paid'; DELETE FROM payments WHERE id = 'pay2'",
        );
        // The second payment's operation names its order in its payload only.
        twin.db.exec(
          "DELETE FROM _outbox WHERE entity_id = 'pay1'; UPDATE _outbox SET payload = " +
            "json_object('id', entity_id, 'order_id', 'o1') WHERE entity = 'payments'",
        );
      },
      reason: SALE_PAYMENTS_MISSING,
    },
    {
      name: 'partially paid with its one payment',
      seed: () => {
        seedSale('o1', ['pay1']);
        twin.db.exec("UPDATE orders SET billing_status = 'partially_paid'");
      },
      reason: null,
    },
    {
      // The till's float sum of these lines is 1965.4999999999998 and SQLite's is 1965.5:
      // rounded to the franc apart, they once held this complete sale as incomplete.
      name: 'complete, its lines adding up to half a franc',
      seed: () => {
        seedSale('o1', ['pay1']);
        const lines = [
          [629.75, 2],
          [573.18, 1],
          [132.82, 1],
        ];
        const subtotal = lines.reduce((sum, [price, quantity]) => sum + price * quantity, 0);
        twin.db.exec('DELETE FROM order_products');
        lines.forEach(([price, quantity], i) =>
          insert('order_products', {
            id: `o1-l${i}`,
            order_id: 'o1',
            product_id: 'p1',
            variant_id: 'p1',
            price,
            quantity,
            created_at: 1000,
          }),
        );
        twin.db
          .prepare(
            "UPDATE orders SET currency = 'XAF', subtotal = ?, amount = ?, billing_status = 'paid'",
          )
          .run(subtotal, subtotal);
        twin.db.prepare('UPDATE payments SET amount = ?').run(subtotal);
      },
      reason: null,
    },
    {
      name: 'a quarter franc short of its subtotal',
      seed: () => {
        seedSale('o1', ['pay1']);
        twin.db.exec("UPDATE orders SET currency = 'XAF', subtotal = 30.25");
      },
      reason: SALE_LINES_MISSING,
    },
  ])('holds an incomplete sale at start-up: $name', async ({ seed, reason }) => {
    seed();
    const { transport } = await pushWith();
    const order = get('SELECT _sync_status, _local_error FROM orders') as Record<string, unknown>;
    if (reason === null) {
      expect(order).toEqual({ _sync_status: 'synced', _local_error: null });
      return;
    }
    expect(transport.sent.flat()).toEqual([]);
    expect(order).toEqual({ _sync_status: 'error', _local_error: reason });
    expect(
      all("SELECT DISTINCT _sync_status FROM payments WHERE _sync_status != 'synced'"),
    ).toEqual(all('SELECT 1 FROM payments').length ? [{ _sync_status: 'error' }] : []);
    expect(all("SELECT status, last_error FROM _outbox WHERE status != 'failed'")).toEqual([]);
    // Held for good: the next start sends nothing either.
    const again = await pushWith();
    expect(again.transport.sent.flat()).toEqual([]);
  });
});
