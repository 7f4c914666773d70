// Sales whose total has a fraction the currency has no coin for (1 300 FCFA with "TVA 19,25 %"
// is 1 550,25 FCFA), settled through the payment dialog against a strict platform: the platform
// records them paid, the history agrees after the next pull, and the receipt adds up.
import { mkdirSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { exactSum } from '../../ui/src/lib/amounts';
import { readEscPos } from '../../ui/src/printing/testing/escposReader';
import {
  cartTotals,
  clickText,
  localSql,
  orderBadges,
  pressButton,
  pressSync,
  scan,
  textShown,
  tick,
  typeAmount,
  unfoldOrder,
  waitForBadge,
} from '../driver';
import { waitFor, type RunningApp } from '../harness';
import { control } from '../platform';
import { startTill, type TillSession } from '../tillSession';
import type { TcpSink } from '../printing-sinks';

const PRICE = 1300;
const TOTAL = 1550.25;

interface ReceivedOperation {
  operation: { entity: string; payload: Record<string, unknown> };
  answer: { entry?: { status?: string; entity_id?: string } };
}

async function received(): Promise<ReceivedOperation[]> {
  return ((await control('GET', 'operations')) as { operations: ReceivedOperation[] }).operations;
}

// A plain product of Boutique Akwa (no options, no booked service, no stock to run out).
function plainProduct(app: RunningApp) {
  const [barcode, productId, variantId] = localSql(
    app,
    'SELECT v.barcode, p.id, v.id FROM product_variants v JOIN products p ON p.id = v.product_id ' +
      "WHERE v.company_id = 'cmp_1' AND v.barcode IS NOT NULL AND v._deleted = 0 " +
      'AND p._deleted = 0 AND p.is_active = 1 AND (v.follow_stock = 0 OR v.stock_quantity >= 10) ' +
      "AND coalesce(p.menus, '') IN ('', '[]') AND coalesce(p.type, '') != 'services' " +
      "AND (p.shop_id = 'shp_1' OR EXISTS (SELECT 1 FROM product_shops ps " +
      "WHERE ps.product_id = p.id AND ps.shop_id = 'shp_1')) ORDER BY v.id LIMIT 1",
  ).split('|');
  return { barcode, productId, variantId };
}

// Amounts as the till shows them, read back as numbers: "1 550,25 FCFA" is 1550.25.
const amountOf = (text: string) =>
  Number(
    /(-?[\d\s\u202f\u00a0]+(?:,\d+)?) FCFA$/
      .exec(text)![1]
      .replace(/[\s\u202f\u00a0]/g, '')
      .replace(',', '.'),
  );

describe('a sale settled to the hundredth', () => {
  let till: TillSession;
  let app: RunningApp;
  let sink: TcpSink;
  let product: ReturnType<typeof plainProduct>;

  beforeAll(async () => {
    till = await startTill({ printer: { width: 42 } });
    ({ app, sink } = till);

    // The product is priced 1 300 FCFA at the platform and the till pulls it.
    product = plainProduct(app);
    await control('POST', 'mutate', {
      entity: 'products',
      op: 'update',
      id: product.productId,
      set: { price: PRICE },
      variants: { [product.variantId]: { price: PRICE } },
    });
    await pressSync(app);
    await waitFor(
      () =>
        Number(
          localSql(app, `SELECT price FROM product_variants WHERE id = '${product.variantId}'`),
        ) === PRICE,
      30_000,
      'the new price at the till',
    );
  }, 120_000);
  afterAll(() => till?.stop());
  afterAll(async () => {
    await control('POST', 'reset').catch(() => undefined);
    await app?.stop();
    await sink?.close();
  });

  // The product with "TVA 19,25 %" in the cart, and the payment dialog open on its total.
  async function checkout(): Promise<string> {
    await scan(app, product.barcode);
    await waitFor(
      async () => (await cartTotals(app))['Sous-total'] !== undefined,
      15_000,
      'the product in the cart',
    );
    await pressButton(app, 'Ajouter une taxe');
    await tick(app, 'TVA 19,25 %');
    await pressButton(app, 'Terminer', true);
    await waitFor(
      async () => amountOf((await cartTotals(app)).Total ?? '') === TOTAL,
      10_000,
      'the total with the tax',
    );
    await clickText(app, 'button', 'Encaisser');
    const field = await app.page.waitForSelector('#payment-amount');
    return field!.evaluate((el) => (el as HTMLInputElement).value);
  }

  // The reference the message bar names once the sale is recorded.
  async function recorded(): Promise<string> {
    const message = await textShown(
      app,
      /^Vente #POS_[A-Z2-9]{4}_\d+ enregistrée( hors ligne)?\.$/,
    );
    return /#POS_[A-Z2-9]{4}_\d+/.exec(message)![0];
  }

  // The sale at the platform: its payments add up to its amount and it is paid; after the next
  // pull the history says so too.
  async function paidEverywhere(reference: string, payments: number[]) {
    await waitFor(
      () =>
        localSql(
          app,
          `SELECT count(*) FROM payments p JOIN orders o ON o.id = p.order_id ` +
            `WHERE o.reference = '${reference}' AND p._sync_status = 'synced'`,
        ) === String(payments.length),
      30_000,
      'the sale sent',
    );
    const ops = await received();
    const order = ops.find(
      (o) => o.operation.entity === 'orders' && o.operation.payload.reference === reference,
    )!;
    const sentPayments = ops.filter(
      (o) =>
        o.operation.entity === 'payments' &&
        (o.operation.payload.metadata as { offline_reference?: string }).offline_reference ===
          reference,
    );
    const amounts = sentPayments.map((o) => o.operation.payload.amount as number);
    expect(order.operation.payload.amount).toBe(TOTAL);
    expect(amounts).toEqual(payments);
    expect(exactSum(amounts)).toBe(TOTAL);
    const platformId = order.answer.entry!.entity_id!;
    const atPlatform = await control('GET', `entities/cmp_1/orders/${platformId}`);
    expect(atPlatform.billing_status).toBe('paid');

    await pressSync(app);
    await waitForBadge(app, /^À jour/, 30_000);
    expect(localSql(app, `SELECT billing_status FROM orders WHERE id = '${platformId}'`)).toBe(
      'paid',
    );
    await unfoldOrder(app, reference);
    const badges = await orderBadges(app, reference);
    expect(badges).toContain('Payée');
    expect(badges).not.toContain('Partielle');
    await clickText(app, 'button', 'Fermer');
  }

  it('is paid at the platform and in the history when paid with the proposed amount', async () => {
    expect(await checkout()).toBe('1550,25');
    await clickText(app, '[role="radio"]', 'Caisse Akwa');
    await clickText(app, 'button', 'Terminer');
    await paidEverywhere(await recorded(), [TOTAL]);
  }, 120_000);

  it('is paid when split over two accounts', async () => {
    await checkout();
    await clickText(app, '[role="radio"]', 'Caisse Akwa');
    await typeAmount(app, '1000');
    await clickText(app, 'label', 'Continuer avec un autre moyen de paiement');
    await clickText(app, 'button', 'Ajouter un paiement');
    await waitFor(
      () => app.page.$eval('#payment-amount', (el) => (el as HTMLInputElement).value === '550,25'),
      10_000,
      'the remainder proposed',
    );
    await clickText(app, '[role="radio"]', 'Orange Money');
    await clickText(app, 'button', 'Terminer');
    await paidEverywhere(await recorded(), [1000, 550.25]);
  }, 120_000);

  it('prints a receipt that adds up for cash with change', async () => {
    const before = sink.jobs.length;
    await checkout();
    await clickText(app, '[role="radio"]', 'Caisse Akwa');
    await typeAmount(app, '2000');
    expect(
      amountOf(await app.page.$eval('[data-testid="change"]', (el) => el.textContent ?? '')),
    ).toBe(449.75);
    mkdirSync('/tmp/screens', { recursive: true });
    await app.page.screenshot({ path: '/tmp/screens/settlement-change.png' });
    await clickText(app, 'button', 'Terminer');
    const reference = await recorded();
    await waitFor(() => sink.jobs.length > before, 15_000, 'the receipt at the printer');

    const text = readEscPos(sink.jobs[sink.jobs.length - 1]).text;
    const row = (label: string) => {
      const line = text.find((l) => l.startsWith(`${label} `));
      expect(line, `"${label}" in ${JSON.stringify(text)}`).toBeDefined();
      return amountOf(line!);
    };
    expect(text).toContain(reference);
    expect(row('TOTAL')).toBe(TOTAL);
    expect(row('Caisse Akwa')).toBe(2000);
    expect(row('Monnaie rendue')).toBe(449.75);
    expect(row('Caisse Akwa') - row('Monnaie rendue')).toBe(row('TOTAL'));
    await paidEverywhere(reference, [TOTAL]);
  }, 120_000);

  it('records a sale that costs nothing as paid at the platform', async () => {
    // The reusable bag: a product of 0 FCFA without variants.
    await scan(app, '2100000000012');
    await waitFor(
      async () => (await cartTotals(app)).Total !== undefined,
      15_000,
      'the bag in the cart',
    );
    await clickText(app, 'button', 'Encaisser');
    await clickText(app, '[role="radio"]', 'Caisse Akwa');
    await typeAmount(app, '500');
    await clickText(app, 'button', 'Terminer');
    const reference = await recorded();
    await waitFor(
      () =>
        localSql(app, `SELECT _sync_status FROM orders WHERE reference = '${reference}'`) ===
        'synced',
      30_000,
      'the sale sent',
    );
    const order = (await received()).find(
      (o) => o.operation.entity === 'orders' && o.operation.payload.reference === reference,
    )!;
    expect(order.operation.payload.amount).toBe(0);
    const atPlatform = await control(
      'GET',
      `entities/cmp_1/orders/${order.answer.entry!.entity_id!}`,
    );
    expect(atPlatform.billing_status).toBe('paid');
  }, 120_000);
});

describe('a sale in a shop named by the products', () => {
  let till: TillSession;
  let app: RunningApp;

  beforeAll(async () => {
    ({ app } = till = await startTill({ user: 'usr_7' }));
  }, 120_000);
  afterAll(() => till?.stop());

  it('reaches the platform like any other sale', async () => {
    await waitFor(
      () =>
        app.page.evaluate(() => {
          const tile = Array.from(
            document.querySelectorAll<HTMLButtonElement>('button[data-tile-index]'),
          ).find((b) => b.textContent?.includes('Arachides grillées'));
          tile?.click();
          return tile !== undefined;
        }),
      20_000,
      'the stall’s product',
    );
    await waitFor(
      async () => (await cartTotals(app)).Total !== undefined,
      15_000,
      'the product in the cart',
    );
    await clickText(app, 'button', 'Encaisser');
    await clickText(app, '[role="radio"]', 'Caisse Mboppi');
    await clickText(app, 'button', 'Terminer');
    const message = await textShown(app, /^Vente #POS_[A-Z2-9]{4}_1 enregistrée( hors ligne)?\.$/);
    const reference = /#POS_[A-Z2-9]{4}_1/.exec(message)![0];
    await waitFor(
      () =>
        localSql(app, `SELECT _sync_status FROM orders WHERE reference = '${reference}'`) ===
        'synced',
      30_000,
      'the sale sent',
    );
    const order = (await received()).find(
      (o) => o.operation.entity === 'orders' && o.operation.payload.reference === reference,
    )!;
    expect(order.answer.entry?.status).toBe('applied');
    const atPlatform = await control(
      'GET',
      `entities/cmp_3/orders/${order.answer.entry!.entity_id!}`,
    );
    expect(atPlatform).toMatchObject({
      shop_id: 'shp_stall_a',
      billing_status: 'paid',
    });
  }, 120_000);
});
