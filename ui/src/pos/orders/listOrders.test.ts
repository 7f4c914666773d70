import { describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { insertRow } from '../../data/testing/sqlTwin';
import { createSale, type SaleIdentity } from '../checkout/createSale';
import { payment, saleRequest } from '../checkout/testing';
import { paymentBadge, reprintReceipt, sourceBadge, syncBadge } from './display';
import { listOrders, resendOrder } from './listOrders';

const { twin, db } = setupSqlTwin();

const insert = (table: string, row: Record<string, unknown>) => insertRow(twin.db, table, row);
const all = (sql: string) => twin.db.prepare(sql).all();

function pulledOrder(id: string, at: number, extra: Record<string, unknown> = {}) {
  insert('orders', {
    id,
    company_id: 'c1',
    shop_id: 's1',
    reference: id.toUpperCase(),
    source: 'Online',
    created_at: at,
    updated_at: at,
    _sync_status: 'synced',
    ...extra,
  });
}

let clock = 1000;
const ids: SaleIdentity = {
  now: () => (clock += 10),
  ulid: (t) => `U${t}-${Math.random().toString(36).slice(2, 8)}`,
  uuid: (t) => `V${t}-${Math.random().toString(36).slice(2, 8)}`,
  deviceCode: 'K7QX',
};

describe('listOrders', () => {
  it('lists newest first with lines, payments, customer names and notes', async () => {
    insert('customers', { id: 'cu1', company_id: 'c1', name: 'Awa Diop', _sync_status: 'synced' });
    insert('customers', {
      id: 'cu2',
      company_id: 'c1',
      first_name: 'Jean',
      last_name: 'Faye',
      _sync_status: 'synced',
    });
    insert('customers', {
      id: 'cu3',
      company_id: 'c1',
      name: 'Supprimé',
      _deleted: 1,
      _sync_status: 'synced',
    });
    pulledOrder('web-1', 10, { customer_id: 'cu1', metadata: '{"note":"  "}' });
    pulledOrder('web-2', 20, { customer_id: 'cu2', metadata: 'not json', billing_status: 'paid' });
    pulledOrder('web-3', 30, {
      customer_id: 'cu3',
      customer_name: 'Bea',
      metadata: '{"note":"Livrer"}',
    });
    pulledOrder('other-company', 40, { company_id: 'c2' });
    pulledOrder('gone', 50, { _deleted: 1 });
    const sale = saleRequest({
      cart: { ...saleRequest().cart, note: 'Sans sucre' },
      payments: [
        payment({ amount: 4000, amountReceived: 5000, changeAmount: 1000 }),
        payment({
          treasuryAccountLabel: 'Carte',
          methodLabel: 'Carte',
          amount: 6000,
          amountReceived: 6000,
        }),
      ],
    });
    const { reference } = await createSale(db, sale, ids);
    twin.db.exec('UPDATE payments SET treasury_account_label = NULL WHERE amount = 6000');
    // A payment pulled from elsewhere, without the till's metadata.
    insert('payments', {
      id: 'pay-web',
      order_id: 'web-2',
      company_id: 'c1',
      shop_id: 's1',
      amount: 2500,
      method: 'card',
      treasury_account_label: 'Carte',
      metadata: '{"amount_received":"x"}',
      created_at: 20,
      updated_at: 20,
      _sync_status: 'synced',
    });

    const orders = await listOrders(db, 'c1');
    expect(orders.map((o) => [o.reference, o.customerName, o.note])).toEqual([
      [reference, null, 'Sans sucre'],
      ['WEB-3', 'Bea', 'Livrer'],
      ['WEB-2', 'Jean Faye', null],
      ['WEB-1', 'Awa Diop', null],
    ]);
    expect(orders[0]).toMatchObject({
      source: 'POS',
      syncStatus: 'pending',
      billingStatus: 'paid',
      lines: [
        { title: 'Café Grand', price: 1500, quantity: 2 },
        { title: 'Thé', price: 7000, quantity: 1 },
      ],
      payments: [
        { label: 'Caisse', amount: 4000, received: 5000, change: 1000 },
        // Without a label, the method.
        { label: 'cash', amount: 6000, received: 6000, change: 0 },
      ],
      syncError: null,
      canResend: false,
    });
    expect(orders[2].payments).toEqual([
      { label: 'Carte', amount: 2500, received: 2500, change: 0 },
    ]);
    expect(orders[3].lines).toEqual([]);
    expect(await listOrders(db, 'c1', { limit: 2 })).toHaveLength(2);
    expect(await listOrders(db, 'c1', { shopId: 's2' })).toEqual([]);
  });

  it.each([
    ['part of a reference', 'EB-2', ['WEB-2']],
    ['a name only the customer row carries', 'diop', ['WEB-1']],
    ['the order’s own customer name', 'Bea', ['WEB-3']],
    ['a deleted customer’s name', 'Supprimé', []],
    ['wildcards taken as text', '%', []],
    ['never across the reference and the name', 'WEB-3\u001fBea', []],
  ])('searches %s', async (_, search, found) => {
    insert('customers', { id: 'cu1', company_id: 'c1', name: 'Awa Diop', _sync_status: 'synced' });
    insert('customers', {
      id: 'cu3',
      company_id: 'c1',
      name: 'Supprimé',
      _deleted: 1,
      _sync_status: 'synced',
    });
    pulledOrder('web-1', 10, { customer_id: 'cu1' });
    pulledOrder('web-2', 20);
    pulledOrder('web-3', 30, { customer_id: 'cu3', customer_name: 'Bea' });
    const orders = await listOrders(db, 'c1', { search: `  ${search} ` });
    expect(orders.map((o) => o.reference)).toEqual(found);
  });

  it('reads the orders with their lines, payments and refusals in one statement', async () => {
    for (let i = 0; i < 5; i++) await createSale(db, saleRequest(), ids);
    twin.bridge.calls.length = 0;
    const orders = await listOrders(db, 'c1');
    expect(orders.map((o) => [o.lines.length, o.payments.length])).toEqual(
      Array.from({ length: 5 }, () => [2, 1]),
    );
    expect(twin.bridge.calls.filter((c) => c.name === 'sql|select')).toHaveLength(1);
  });
});

describe('a sale the platform rejected', () => {
  it('shows the platform’s message, and "Renvoyer" queues it again under the same op_ids', async () => {
    const { orderId } = await createSale(
      db,
      saleRequest({ payments: [payment({ amount: 4000 }), payment({ amount: 6000 })] }),
      ids,
    );
    twin.db.exec(
      "UPDATE _outbox SET status = 'failed', last_error = 'Compte de trésorerie inconnu.' WHERE entity = 'payments'",
    );
    twin.db.exec("UPDATE payments SET _sync_status = 'error'");
    const before = all('SELECT op_id, created_at FROM _outbox ORDER BY created_at') as {
      op_id: string;
    }[];

    const [order] = await listOrders(db, 'c1');
    expect(order).toMatchObject({ syncError: 'Compte de trésorerie inconnu.', canResend: true });

    // The order reached the platform under its own id meanwhile.
    twin.db.exec(`UPDATE payments SET order_id = 'srv-1' WHERE order_id = '${orderId}'`);
    twin.db.exec(`UPDATE orders SET id = 'srv-1', _sync_status = 'synced' WHERE id = '${orderId}'`);
    twin.db.exec("DELETE FROM _outbox WHERE entity = 'orders'");

    await expect(resendOrder(db, 'srv-1')).resolves.toBe(2);
    const after = all(
      'SELECT op_id, status, last_error, created_at, payload FROM _outbox ORDER BY created_at',
    ) as {
      op_id: string;
      status: string;
      last_error: string | null;
      payload: string;
    }[];
    expect(after.map((op) => [op.status, op.last_error])).toEqual([
      ['pending', null],
      ['pending', null],
    ]);
    // The platform's idempotency keys: a payment it applied after all is not made twice.
    expect(after.map((op) => op.op_id)).toEqual(before.slice(1).map((op) => op.op_id));
    expect(after.map((op) => JSON.parse(op.payload).order_id)).toEqual(['srv-1', 'srv-1']);
    expect(all('SELECT DISTINCT _sync_status FROM payments')).toEqual([
      { _sync_status: 'pending' },
    ]);
    await expect(resendOrder(db, 'srv-1')).resolves.toBe(0);
  });

  it.each([
    ['its order', 'orders'],
    ['one of its payments, the other rejected', 'payments'],
  ])('offers no "Renvoyer" once the platform answered %s with a conflict', async (_, entity) => {
    await createSale(
      db,
      saleRequest({ payments: [payment({ amount: 4000 }), payment({ amount: 6000 })] }),
      ids,
    );
    twin.db.exec(
      "UPDATE _outbox SET status = 'failed', last_error = 'Compte de trésorerie inconnu.' " +
        "WHERE entity = 'payments'",
    );
    twin.db
      .prepare(
        "UPDATE _outbox SET status = 'conflict', last_error = 'Commande déjà enregistrée.' " +
          'WHERE rowid = (SELECT min(rowid) FROM _outbox WHERE entity = ?)',
      )
      .run(entity);
    const before = all('SELECT op_id, status, last_error FROM _outbox ORDER BY op_id');
    const [order] = await listOrders(db, 'c1');
    expect(order).toMatchObject({ syncError: 'Commande déjà enregistrée.', canResend: false });
    await expect(resendOrder(db, order.id)).resolves.toBe(0);
    expect(all('SELECT op_id, status, last_error FROM _outbox ORDER BY op_id')).toEqual(before);
  });

  it('offers no "Renvoyer" for a sale held back as incomplete', async () => {
    const { orderId } = await createSale(db, saleRequest(), ids);
    const reason =
      'Vente incomplète : des paiements manquent, elle n’est pas envoyée à la plateforme.';
    twin.db
      .prepare("UPDATE orders SET _sync_status = 'error', _local_error = ? WHERE id = ?")
      .run(reason, orderId);
    twin.db.prepare("UPDATE _outbox SET status = 'failed', last_error = ?").run(reason);
    const [order] = await listOrders(db, 'c1');
    expect(order).toMatchObject({ syncError: reason, canResend: false });
    await expect(resendOrder(db, orderId)).resolves.toBe(0);
  });
});

describe('badges and reprint', () => {
  it.each([
    ['POS', 'Caisse'],
    [' pos ', 'Caisse'],
    ['Website', 'En ligne'],
    ['', 'En ligne'],
    [null, 'En ligne'],
    [' Marketplace ', 'Marketplace'],
  ])('source %j reads %j', (source, badge) => expect(sourceBadge(source)).toBe(badge));

  it.each([
    ['synced', null],
    ['pending', 'À synchroniser'],
    ['error', "Erreur d'envoi"],
  ])('sync state %j reads %j', (state, badge) => expect(syncBadge(state)).toBe(badge));

  it.each([
    ['paid', 'Payée'],
    ['partially_paid', 'Partielle'],
    ['refunded', 'Non payée'],
    [null, null],
  ])('billing %j reads %j', (billing, badge) => expect(paymentBadge(billing)).toBe(badge));

  it('reprints a duplicate with the amounts received and the change the payments kept', () => {
    const receipt = reprintReceipt({
      order: {
        id: 'o1',
        reference: '#POS_K7QX_4',
        status: 'pending',
        source: 'POS',
        currency: 'XOF',
        subtotal: 10000,
        discountTotal: 1000,
        taxTotal: 0,
        amount: 9000,
        billingStatus: 'partially_paid',
        customerName: 'Awa',
        note: null,
        shopId: 'unknown',
        createdAt: 5,
        syncStatus: 'synced',
        lines: [{ title: null, price: 5000, quantity: 2 }],
        payments: [
          { label: 'Caisse', amount: 4000.1, received: 5000, change: 999.9 },
          { label: 'Carte', amount: 2000, received: 2000.2, change: 0.2 },
        ],
        syncError: null,
        canResend: false,
      },
      shops: [],
      companyName: 'Orbeka SARL',
      cashier: 'Moussa',
      showQrCode: true,
    });
    expect(receipt).toEqual({
      reference: '#POS_K7QX_4',
      orderId: 'o1',
      createdAt: 5,
      shopName: 'Orbeka',
      companyName: 'Orbeka SARL',
      currency: 'XOF',
      cashier: 'Moussa',
      customer: { name: 'Awa', phone: null, email: null },
      note: null,
      lines: [{ title: 'Produit', quantity: 2, unitPrice: 5000, lineTotal: 10000 }],
      subtotal: 10000,
      discounts: [{ label: 'Remises', amount: 1000 }],
      taxes: [],
      total: 9000,
      payments: [
        { label: 'Caisse', amount: 4000.1, received: 5000, change: 999.9 },
        { label: 'Carte', amount: 2000, received: 2000.2, change: 0.2 },
      ],
      changeTotal: 1000.1,
      qrContent: '#POS_K7QX_4',
      showQrCode: true,
      duplicate: true,
    });
  });
});
