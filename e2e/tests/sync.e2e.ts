import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachProbe, launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { badge, pressSync, signIn, signOut, waitForBadge } from '../driver';
import { control } from '../platform';

// The scripted browser first on PATH, as the system launcher would find it.
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };

const ENTITIES = [
  'companies',
  'users',
  'shops',
  'treasury_accounts',
  'taxes',
  'discounts',
  'collections',
  'products',
  'customers',
  'orders',
];

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

function localCounts(app: RunningApp): Record<string, number> {
  return Object.fromEntries(
    ENTITIES.map((e) => [e, Number(sql(app, `SELECT count(*) FROM ${e} WHERE _deleted = 0`))]),
  );
}

async function platformCounts(company: string): Promise<Record<string, number>> {
  return (await control('GET', 'counts'))[company].entities;
}

// A tick already running when the platform changes ends as it began: press again if so.
async function syncUntil(app: RunningApp, label: RegExp, reached: () => boolean = () => true) {
  for (let attempt = 1; ; attempt++) {
    await pressSync(app);
    try {
      return await waitFor(
        async () => label.test(await badge(app)) && reached(),
        5_000,
        `the badge to read ${label}`,
      );
    } catch (e) {
      if (attempt === 3)
        throw new Error(`${(e as Error).message} (it reads "${await badge(app)}")`);
    }
  }
}

const UP_TO_DATE = /^À jour · \d\d:\d\d$/;

// A sale as the till writes it, through the page's own bridge: the order, then its operation
// for the company it was made in.
async function recordSale(app: RunningApp, companyId: string, orderId: string) {
  const call = await attachProbe(app.page);
  const now = Date.now();
  const reference = '#POS_E2E_1';
  const payload = {
    id: orderId,
    company_id: companyId,
    shop_id: 'shp_1',
    customer_id: null,
    customerId: '',
    reference,
    status: 'pending',
    state: 'invoice',
    source: 'POS',
    currency: 'XAF',
    amount: 500,
    products: [
      { product_id: 'prd_1', variant_id: 'var_1', title: 'Jus de bissap', price: 500, quantity: 1 },
    ],
    discounts: [],
    taxes: [],
    metadata: { note: '', print_receipt: false, offline_reference: reference },
    billing: { subtotal: 500, discount_total: 0, tax_total: 0, total: 500, status: 'pending' },
  };
  const statements: [string, (string | number)[]][] = [
    [
      'INSERT INTO orders (id, company_id, shop_id, reference, currency, subtotal, amount, ' +
        "created_at, updated_at, _sync_status) VALUES (?, ?, 'shp_1', ?, 'XAF', 500, 500, ?, ?, " +
        "'pending')",
      [orderId, companyId, reference, now, now],
    ],
    // A whole sale: the till holds back one without its lines or its payment. The payment counts
    // as sent already, so that the order is the one operation this test follows.
    [
      'INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, ' +
        "created_at) VALUES (?, ?, 'prd_1', 'var_1', 'Jus de bissap', 500, 1, ?)",
      [randomUUID(), orderId, now],
    ],
    [
      'INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, ' +
        "updated_at, _sync_status) VALUES (?, ?, ?, 'shp_1', 'cash', 500, ?, ?, 'synced')",
      [randomUUID(), orderId, companyId, now, now],
    ],
    [
      'INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at, status, ' +
        "company_id) VALUES (?, 'orders', ?, 'create', ?, ?, 'pending', ?)",
      [randomUUID(), orderId, JSON.stringify(payload), now, companyId],
    ],
  ];
  // In one transaction, as the till writes a sale: the sync must never see half of it.
  const answer = await call('sql|batch', {
    db: 'sqlite:orbeka.db',
    statements: statements.map(([query, values]) => ({ query, values })),
  });
  expect(answer.ok, String(answer.payload)).toBe(true);
}

describe('syncing the signed-in company with the platform', () => {
  let app: RunningApp;

  beforeAll(async () => {
    await control('POST', 'reset');
    await control('DELETE', 'faults');
    app = await launchApp({ env });
    await signIn(app, 'usr_1');
  });
  afterAll(async () => {
    await control('DELETE', 'faults').catch(() => undefined);
    await control('POST', 'reset').catch(() => undefined);
    await app?.stop();
  });

  it('fills every table on the first sync and says when', async () => {
    const label = await waitForBadge(app, UP_TO_DATE, 30_000);
    expect(localCounts(app)).toEqual(await platformCounts('cmp_1'));
    const time = (ms: number) =>
      new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' }).format(ms);
    expect([time(Date.now()), time(Date.now() - 60_000)]).toContain(
      label.slice('À jour · '.length),
    );
  });

  it('brings a change made on the platform when the sync button is pressed', async () => {
    const first = 'FROM products WHERE _deleted = 0 ORDER BY id LIMIT 1';
    const id = sql(app, `SELECT id ${first}`);
    const title = `Renommé ${Date.now()}`;
    await control('POST', 'mutate', {
      company_id: 'cmp_1',
      entity: 'products',
      op: 'update',
      id,
      set: { title },
    });
    await syncUntil(app, UP_TO_DATE, () => sql(app, `SELECT title ${first}`) === title);
  });

  it.each([
    ['a dropped connection', { drop: true }, 'Hors ligne'],
    ['a server error', { status: 500 }, 'Erreur de synchronisation'],
  ])('reports %s on the sync path, then recovers', async (_name, fault, label) => {
    await control('POST', 'faults', { path: '/oauth/connect/sync/*', count: 1000, ...fault });
    await syncUntil(app, new RegExp(`^${label}$`));
    await control('DELETE', 'faults');
    await pressSync(app);
    await waitForBadge(app, UP_TO_DATE);
  });

  it('asks to sign in again once the platform revokes the token', async () => {
    await control('POST', 'revoke-tokens', { kind: 'access', user_id: 'usr_1' });
    await syncUntil(app, /^Reconnexion requise$/);
  });

  it("wipes the first company's rows when another company signs in", async () => {
    expect(Number(sql(app, 'SELECT count(*) FROM products'))).toBeGreaterThan(0);
    await signOut(app);
    await signIn(app, 'usr_5');
    await waitForBadge(app, UP_TO_DATE, 30_000);
    const counts = localCounts(app);
    expect(counts).toEqual(await platformCounts('cmp_2'));
    // Deleted-flagged leftovers would not show in the counts above.
    expect(Number(sql(app, 'SELECT count(*) FROM products'))).toBe(counts.products);
  });
  it('gives up on a server that accepts and never answers, then syncs once it answers', async () => {
    await control('POST', 'faults', { path: '/oauth/connect/sync/*', count: 1000, stall: true });
    await pressSync(app);
    await waitForBadge(app, /^Synchronisation…$/, 5_000);
    // The request's deadline, not the stalled server, ends the tick.
    await waitForBadge(app, /^Hors ligne$/, 45_000);
    await control('DELETE', 'faults');
    await syncUntil(app, UP_TO_DATE);
  }, 90_000);

  it("keeps one company's pending sale for that company and sends it under its header only", async () => {
    await control('POST', 'apply-mode', { strict: true });
    await signOut(app);
    await signIn(app, 'usr_1');
    await waitForBadge(app, UP_TO_DATE, 30_000);
    const ordersBefore = (await platformCounts('cmp_1')).orders;
    // The platform is out of reach for the sale's push while the first company is signed in.
    await control('POST', 'faults', { path: '/oauth/connect/sync/apply', count: 1000 });
    const orderId = '01JE2E0RDER000000000000001';
    await recordSale(app, 'cmp_1', orderId);
    await signOut(app);
    await control('DELETE', 'faults');
    await control('DELETE', 'operations');

    const pendingSale = () =>
      sql(
        app,
        `SELECT o._sync_status, x.status, x.company_id FROM orders o JOIN _outbox x ` +
          `ON x.entity_id = o.id WHERE o.id = '${orderId}'`,
      );
    await signIn(app, 'usr_5');
    await syncUntil(app, UP_TO_DATE);
    expect((await control('GET', 'operations')).operations).toEqual([]);
    expect(pendingSale()).toBe('pending|pending|cmp_1');
    // The badge counts what this company has to send: nothing.
    const badgeText = await app.page.$eval('[data-testid="sync-status"]', (el) => el.textContent);
    expect(badgeText).not.toContain('à envoyer');

    await signOut(app);
    await signIn(app, 'usr_1');
    await waitFor(() => sql(app, 'SELECT count(*) FROM _outbox') === '0', 30_000, 'the push');
    const received = (await control('GET', 'operations')).operations;
    expect(received).toHaveLength(1);
    expect(received[0]).toMatchObject({
      company_id: 'cmp_1',
      replayed: false,
      operation: { entity: 'orders', entity_id: orderId },
      answer: { entry: { status: 'applied' } },
    });
    expect((await platformCounts('cmp_1')).orders).toBe(ordersBefore + 1);
    expect(sql(app, "SELECT _sync_status FROM orders WHERE reference = '#POS_E2E_1'")).toBe(
      'synced',
    );
  }, 150_000);
});
