import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import {
  clickText,
  localSql,
  openTill,
  pay,
  pressSync,
  scan,
  signIn,
  textShown as messageShown,
  waitForBadge,
} from '../driver';
import { control } from '../platform';

const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };

const sql = localSql;

describe('a sale at the till, to the platform', () => {
  let app: RunningApp;
  let barcode = '';
  let price = 0;

  beforeAll(async () => {
    await control('POST', 'reset');
    await control('DELETE', 'faults');
    await control('POST', 'apply-mode', { strict: true });
    await control('DELETE', 'operations');
    app = await launchApp({ env });
    await signIn(app, 'usr_1');
    await waitForBadge(app, /^À jour/, 60_000);
    [barcode, price] = (() => {
      const [code, p] = sql(
        app,
        'SELECT v.barcode, v.price FROM product_variants v JOIN products p ON p.id = v.product_id ' +
          'WHERE v.barcode IS NOT NULL AND v._deleted = 0 AND p._deleted = 0 AND p.is_active = 1 ' +
          'AND v.follow_stock = 0 AND v.price > 0 ' +
          // A plain line: a product with options or a booked service opens its dialog instead.
          "AND coalesce(p.menus, '') IN ('', '[]') AND coalesce(p.type, '') != 'services' " +
          'ORDER BY v.id LIMIT 1',
      ).split('|');
      return [code, Number(p)] as const;
    })();
    await openTill(app);
  }, 120_000);
  afterAll(async () => {
    await control('POST', 'reset').catch(() => undefined);
    await app?.stop();
  });

  it('records a cash sale with change and the platform takes it under its own id', async () => {
    expect(barcode).not.toBe('');
    await scan(app, barcode);
    await app.page.waitForSelector('button[aria-label^="Augmenter "]', {
      timeout: 15_000,
    });
    await pay(app, [{ account: 'Caisse Akwa', amount: String(price + 1000) }]);
    const message = await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_1 enregistrée\.$/);
    const reference = message.replace(/^Vente | enregistrée\.$/g, '');
    await waitFor(
      () => sql(app, "SELECT _sync_status FROM orders WHERE source = 'POS'") === 'synced',
      30_000,
      'the order synced',
    );
    const [id, localReference] = sql(
      app,
      "SELECT id, reference FROM orders WHERE source = 'POS'",
    ).split('|');
    expect(id).not.toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
    expect(localReference).toBeTruthy();
    const { operations } = (await control('GET', 'operations')) as {
      operations: {
        operation: { entity: string; payload: Record<string, unknown> };
      }[];
    };
    const payloads = operations.map((o) => o.operation);
    const order = payloads.find((o) => o.entity === 'orders');
    const payment = payloads.find((o) => o.entity === 'payments');
    expect(order?.payload).toMatchObject({
      reference,
      billing: { status: 'paid' },
    });
    expect(payment?.payload).toMatchObject({
      amount: price,
      metadata: { change_amount: 1000, offline_reference: reference },
    });
    expect(sql(app, 'SELECT count(*) FROM _outbox')).toBe('0');
  }, 90_000);

  it('splits a sale over two accounts, then a partial sale, numbered in turn', async () => {
    await scan(app, barcode);
    const half = Math.floor(price / 2);
    await pay(app, [
      { account: 'Caisse Akwa', amount: String(half), split: true },
      { account: 'Carte bancaire', amount: String(price - half) },
    ]);
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_2 enregistrée\.$/);
    await scan(app, barcode);
    await pay(app, [{ account: 'Caisse Akwa', amount: String(half) }]);
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_3 enregistrée\.$/);
    await pressSync(app);
    await waitFor(
      () =>
        sql(app, "SELECT count(*) FROM orders WHERE source = 'POS' AND _sync_status = 'synced'") ===
        '3',
      30_000,
      'three sales synced',
    );
    expect(
      sql(app, "SELECT billing_status FROM orders WHERE source = 'POS' ORDER BY created_at"),
    ).toBe('paid\npaid\npartially_paid');
  }, 90_000);

  it('shows the platform’s reason for a rejected sale, then sends it again', async () => {
    await control('POST', 'apply-script', {
      entity: 'orders',
      count: 1,
      kind: 'reject',
      text: 'Boutique fermée pour inventaire.',
    });
    await scan(app, barcode);
    await pay(app, [{ account: 'Caisse Akwa', amount: String(price) }]);
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_4 enregistrée\.$/);
    await waitFor(
      () => sql(app, "SELECT status FROM _outbox WHERE entity = 'orders'") === 'failed',
      30_000,
      'the rejection',
    );
    await control('DELETE', 'apply-script');

    await clickText(app, 'button', 'Liste des commandes');
    const reference = sql(app, "SELECT reference FROM orders WHERE _sync_status = 'error'");
    await clickText(app, 'span', reference);
    await messageShown(app, /^Erreur d'envoi$/);
    await messageShown(app, /^Boutique fermée pour inventaire\.$/);
    await clickText(app, 'button', 'Renvoyer');
    await waitFor(
      () => sql(app, "SELECT count(*) FROM orders WHERE _sync_status != 'synced'") === '0',
      30_000,
      'the sale sent again',
    );
    expect(sql(app, 'SELECT count(*) FROM _outbox')).toBe('0');
  }, 90_000);
});
