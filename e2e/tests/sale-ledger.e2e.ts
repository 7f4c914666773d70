// The sale beyond the counter: its receipt on a network printer and again from the history, a
// sale made while the platform cannot be reached, and a second company's own numbering on the
// same device.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readEscPos, type ReadReceipt } from '../../ui/src/printing/testing/escposReader';
import {
  clickText,
  localSql,
  openTill,
  orderBadges,
  pay,
  pressSync,
  saleMessage,
  scan,
  signIn,
  textShown,
  unfoldOrder,
  waitForBadge,
  waitForPath,
} from '../driver';
import { waitFor, type RunningApp } from '../harness';
import { control } from '../platform';
import { startTill, type TillSession } from '../tillSession';
import { startTcpSink, type TcpSink } from '../printing-sinks';

// An 80 mm head at 576 dots: 48 characters a line.
const WIDTH = 48;
const ULID = /^[0-9A-HJKMNP-TV-Z]{26}$/;

interface ReceivedOperation {
  company_id: string;
  operation: {
    entity: string;
    op_type: string;
    payload: Record<string, unknown>;
  };
  answer: { entry?: { status?: string; entity_id?: string } };
}

async function received(): Promise<ReceivedOperation[]> {
  return ((await control('GET', 'operations')) as { operations: ReceivedOperation[] }).operations;
}

// Plain products of the shop on screen (no options, no booked service, no stock to run out),
// each with its barcode, title and price.
function plainProducts(app: RunningApp, companyId: string, shop: string, count: number) {
  return localSql(
    app,
    'SELECT v.barcode, v.price FROM product_variants v JOIN products p ON p.id = v.product_id ' +
      `WHERE v.company_id = '${companyId}' AND v.barcode IS NOT NULL AND v._deleted = 0 ` +
      'AND p._deleted = 0 AND p.is_active = 1 AND (v.follow_stock = 0 OR v.stock_quantity >= 10) AND v.price > 0 ' +
      "AND coalesce(p.menus, '') IN ('', '[]') AND coalesce(p.type, '') != 'services' " +
      `AND (p.shop_id = (SELECT id FROM shops WHERE name = '${shop}') OR EXISTS (SELECT 1 ` +
      'FROM product_shops ps JOIN shops s ON s.id = ps.shop_id ' +
      `WHERE ps.product_id = p.id AND s.name = '${shop}')) ` +
      `ORDER BY v.id LIMIT ${count}`,
  )
    .split('\n')
    .filter(Boolean)
    .map((row) => {
      const [barcode, price] = row.split('|');
      return { barcode, price: Number(price) };
    });
}

// Amounts and texts as the receipt prints them.
const fcfa = (n: number) => `${String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ' ')} FCFA`;
const printed = (text: string) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
const row = (left: string, right: string) =>
  left + ' '.repeat(WIDTH - left.length - right.length) + right;
// The receipt's text without its printing time, which a reprint takes from the order.
const withoutTime = (read: ReadReceipt) =>
  read.text.filter((line) => !/^\d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d$/.test(line));

// The till hides the sidebar; its "Déconnexion" is still the page's own button.
async function signOutFromTill(app: RunningApp) {
  await app.page.$eval('xpath/.//button[.//text()[normalize-space()="Déconnexion"]]', (b) =>
    (b as HTMLButtonElement).click(),
  );
  await waitForPath(app, '/login');
}

describe('a sale’s receipt, offline sales and a second company', () => {
  let till: TillSession;
  let app: RunningApp;
  let sink: TcpSink;
  let first = '';

  beforeAll(async () => {
    // The receipt printer: a network printer on 80 mm paper with a cash drawer.
    till = await startTill({ printer: { width: WIDTH, openDrawer: true } });
    ({ app, sink } = till);
  }, 120_000);
  afterAll(() => till?.stop());

  it('prints the sale’s receipt on the network printer, then a duplicate from the history', async () => {
    const [a, b] = plainProducts(app, 'cmp_1', 'Boutique Akwa', 2);
    expect(b).toBeDefined();
    await scan(app, a.barcode);
    await scan(app, a.barcode);
    await scan(app, b.barcode);
    await waitFor(
      () => app.page.$$eval('button[aria-label^="Augmenter "]', (l) => l.length === 2),
      15_000,
      'two lines in the cart',
    );
    const total = 2 * a.price + b.price;
    // Cash with change, so that the reprint has a received amount and change to keep.
    await pay(app, [{ account: 'Caisse Akwa', amount: String(total + 5000) }]);
    first = await saleMessage(app, /#POS_[A-Z2-9]{4}_1/);

    await waitFor(() => sink.jobs.length === 1, 15_000, 'the receipt at the printer');
    const receipt = readEscPos(sink.jobs[0]);
    const lines = localSql(
      app,
      'SELECT l.quantity, l.title, l.price FROM order_products l JOIN orders o ' +
        `ON o.id = l.order_id WHERE o.reference = '${first}' ORDER BY l.created_at, l.id`,
    )
      .split('\n')
      .map((r) => r.split('|'));
    expect(lines.map(([q]) => Number(q)).sort()).toEqual([1, 2]);
    for (const [quantity, title, price] of lines) {
      const at = receipt.text.indexOf(`${Number(quantity)} x ${printed(title)}`);
      expect(at, `the line of ${title} in ${JSON.stringify(receipt.text)}`).toBeGreaterThan(0);
      // The line amount ends at the paper's edge, like TOTAL below it.
      expect(receipt.text[at + 1]).toBe(row('', fcfa(Number(price) * Number(quantity))));
    }
    expect(receipt.text).toContain(first);
    expect(receipt.text).toContain(row('TOTAL', fcfa(total)));
    expect(receipt.text).toContain(row('Caisse Akwa', fcfa(total + 5000)));
    expect(receipt.text).toContain(row('Monnaie rendue', fcfa(5000)));
    expect(receipt.text).not.toContain('DUPLICATA');
    expect(receipt.drawerKicks).toBe(1);
    expect(receipt.cuts).toBe(1);

    // The history lists the sale once the platform has it, and prints it again.
    await waitFor(
      () =>
        localSql(app, `SELECT _sync_status FROM orders WHERE reference = '${first}'`) === 'synced',
      30_000,
      'the sale synced',
    );
    await unfoldOrder(app, first);
    await clickText(app, 'button', 'Réimprimer le reçu');
    await waitFor(() => sink.jobs.length === 2, 15_000, 'the reprint at the printer');
    // The same receipt, amount received and change included, marked as a copy under its
    // title, and no drawer opening for it.
    const reprint = readEscPos(sink.jobs[1]);
    const title = withoutTime(receipt).indexOf('');
    const copy = withoutTime(reprint);
    expect(copy[title]).toBe('DUPLICATA');
    expect(copy.filter((_, i) => i !== title)).toEqual(withoutTime(receipt));
    expect(reprint.qrPayloads).toEqual(receipt.qrPayloads);
    expect(reprint.drawerKicks).toBe(0);
    await clickText(app, 'button', 'Fermer');
  }, 120_000);

  it('keeps a sale made while the platform is unreachable, and sends it once it is back', async () => {
    const [product] = plainProducts(app, 'cmp_1', 'Boutique Akwa', 1);
    await control('POST', 'faults', {
      path: '/oauth/connect/sync/*',
      drop: true,
      count: 100_000,
    });
    await scan(app, product.barcode);
    await pay(app, [{ account: 'Caisse Akwa' }]);
    const reference = await saleMessage(app, /#POS_[A-Z2-9]{4}_2/);
    await waitForBadge(app, /^(Hors ligne|Erreur de synchronisation)/, 30_000);

    const localId = localSql(app, `SELECT id FROM orders WHERE reference = '${reference}'`);
    expect(localId).toMatch(ULID);
    expect(localSql(app, `SELECT _sync_status FROM orders WHERE id = '${localId}'`)).toBe(
      'pending',
    );
    expect(
      localSql(app, "SELECT entity || ':' || status FROM _outbox ORDER BY entity").split('\n'),
    ).toEqual(['orders:pending', 'payments:pending']);
    expect((await received()).some((o) => o.operation.payload.reference === reference)).toBe(false);
    await unfoldOrder(app, reference);
    expect(await orderBadges(app, reference)).toEqual(['Caisse', 'À synchroniser', 'Payée']);
    await clickText(app, 'button', 'Fermer');

    await control('DELETE', 'faults');
    await pressSync(app);
    await waitFor(
      () => localSql(app, "SELECT count(*) FROM orders WHERE _sync_status != 'synced'") === '0',
      30_000,
      'the sale sent',
    );
    const orders = (await received()).filter(
      (o) => o.operation.entity === 'orders' && o.operation.payload.reference === reference,
    );
    expect(orders).toHaveLength(1);
    const payments = (await received()).filter(
      (o) =>
        o.operation.entity === 'payments' &&
        (o.operation.payload.metadata as { offline_reference?: string } | undefined)
          ?.offline_reference === reference,
    );
    expect(payments).toHaveLength(1);
    const platformId = orders[0].answer.entry?.entity_id;
    expect(platformId).toBeTruthy();
    expect(platformId).not.toBe(localId);
    // Every local row of the sale now names the platform's order.
    expect(
      localSql(app, `SELECT id, reference FROM orders WHERE id IN ('${localId}', '${platformId}')`),
    ).toBe(`${platformId}|${reference}`);
    expect(
      localSql(
        app,
        `SELECT (SELECT count(*) FROM order_products WHERE order_id = '${platformId}') || '|' || ` +
          `(SELECT count(*) FROM payments WHERE order_id = '${platformId}' AND _sync_status = 'synced') || '|' || ` +
          `(SELECT count(*) FROM order_products WHERE order_id = '${localId}') || '|' || ` +
          `(SELECT count(*) FROM payments WHERE order_id = '${localId}')`,
      ),
    ).toBe('1|1|0|0');
    const atPlatform = await control('GET', `entities/cmp_1/orders/${platformId}`);
    expect(JSON.stringify(atPlatform)).toContain(reference);
    expect(localSql(app, 'SELECT count(*) FROM _outbox')).toBe('0');
  }, 120_000);

  it('numbers a second company’s sales from 1 on the same device', async () => {
    const device = /^#POS_([A-Z2-9]{4})_1$/.exec(first)![1];
    await signOutFromTill(app);
    await signIn(app, 'usr_5');
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
    const [book] = plainProducts(app, 'cmp_2', 'Librairie du Vieux-Port', 1);
    await scan(app, book.barcode);
    await pay(app, [{ account: 'Caisse librairie' }]);
    const reference = await saleMessage(app, /#POS_[A-Z2-9]{4}_\d+/);
    expect(reference).toBe(`#POS_${device}_1`);

    await waitFor(
      () =>
        localSql(app, `SELECT _sync_status FROM orders WHERE reference = '${reference}'`) ===
        'synced',
      30_000,
      'the sale synced',
    );
    // The same reference names the first company's first sale: each company has its own.
    const sent = (await received()).filter(
      (o) => o.operation.entity === 'orders' && o.operation.payload.reference === reference,
    );
    expect(sent.map((o) => o.company_id).sort()).toEqual(['cmp_1', 'cmp_2']);
    expect(localSql(app, 'SELECT company_id, current_value FROM pos_counters ORDER BY 1')).toBe(
      'cmp_1|2\ncmp_2|1',
    );

    // Back to the first company, which carries on from its own last number.
    await signOutFromTill(app);
    await signIn(app, 'usr_1');
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
    const [product] = plainProducts(app, 'cmp_1', 'Boutique Akwa', 1);
    await scan(app, product.barcode);
    await pay(app, [{ account: 'Caisse Akwa' }]);
    expect(await saleMessage(app, /#POS_[A-Z2-9]{4}_\d+/)).toBe(`#POS_${device}_3`);
  }, 120_000);

  it('says in French why a reprint did not print, the system’s words going to the log only', async () => {
    const closed = await startTcpSink();
    await closed.close();
    await app.page.evaluate(
      (port) =>
        localStorage.setItem(
          'pos-printer-settings',
          JSON.stringify({ transport: 'network', host: '127.0.0.1', port }),
        ),
      closed.port,
    );
    await unfoldOrder(app, first);
    await clickText(app, 'button', 'Réimprimer le reçu');
    await textShown(app, /^Connexion imprimante impossible\.$/);
    expect(await app.page.evaluate(() => document.body.innerText)).not.toContain(
      'Connexion imprimante impossible:',
    );
    await waitFor(
      () => /reprint of #POS_\w+_1 not printed: Connexion imprimante impossible: ./.test(app.log()),
      10_000,
      'the whole failure in the log',
    );
    await clickText(app, 'button', 'Fermer');
  }, 60_000);
});
