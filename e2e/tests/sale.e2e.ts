import { mkdirSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitFor, type RunningApp } from '../harness';
import {
  clickText,
  localSql,
  openDialogs,
  pay,
  pressSync,
  scan,
  textShown as messageShown,
  unfoldOrder,
} from '../driver';
import { control } from '../platform';
import { startTill, type TillSession } from '../tillSession';

const sql = localSql;

interface ReceivedOperation {
  replayed: boolean;
  operation: { op_id: string; entity: string; entity_id: string };
  answer: {
    kind: string;
    entry?: { status?: string; entity_id?: string; error?: string };
  };
}

async function received(): Promise<ReceivedOperation[]> {
  return ((await control('GET', 'operations')) as { operations: ReceivedOperation[] }).operations;
}

async function closeHistory(app: RunningApp) {
  if ((await openDialogs(app)).includes('Liste des commandes')) {
    await clickText(app, 'button', 'Fermer');
  }
}

// The buttons an unfolded order of the history offers.
function orderButtons(app: RunningApp, reference: string): Promise<string[]> {
  return app.page.evaluate(
    (ref) =>
      Array.from(document.querySelectorAll(`li[data-order="${CSS.escape(ref)}"] > div button`)).map(
        (b) => b.textContent?.trim() ?? '',
      ),
    reference,
  );
}

describe('a sale at the till, to the platform', () => {
  let till: TillSession;
  let app: RunningApp;
  let barcode = '';
  let price = 0;

  beforeAll(async () => {
    ({ app } = till = await startTill());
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
  }, 120_000);
  afterAll(() => till?.stop());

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

  it('sends again a sale the platform applied unheard, and the platform keeps one order and one payment', async () => {
    await closeHistory(app);
    await control('DELETE', 'operations');
    const ordersBefore = (await control('GET', 'counts')).cmp_1.entities.orders;
    // The platform applies the sale but its answer is lost; asked again, it refuses the repeat.
    await control('POST', 'faults', {
      path: '/oauth/connect/sync/apply',
      after: true,
      drop: true,
      count: 1,
    });
    await control('POST', 'apply-script', {
      kind: 'reject',
      text: 'Service momentanément indisponible.',
      replays: true,
      count: 2,
    });
    await scan(app, barcode);
    await pay(app, [{ account: 'Caisse Akwa', amount: String(price) }]);
    const message = await messageShown(
      app,
      /^Vente #POS_[A-Z2-9]{4}_5 enregistrée( hors ligne)?\.$/,
    );
    const reference = message.replace(/^Vente | enregistrée( hors ligne)?\.$/g, '');
    // The till may send again at once, or at the next sync.
    await waitFor(async () => (await received()).length >= 2, 30_000, 'the unheard push');
    await pressSync(app);
    await waitFor(
      () => sql(app, 'SELECT group_concat(DISTINCT status) FROM _outbox') === 'failed',
      30_000,
      'the refused repeat',
    );

    await unfoldOrder(app, reference);
    await messageShown(app, /^Service momentanément indisponible\.$/);
    await clickText(app, 'button', 'Renvoyer');
    await waitFor(
      () => sql(app, "SELECT count(*) FROM orders WHERE _sync_status != 'synced'") === '0',
      30_000,
      'the sale sent again',
    );
    expect(sql(app, 'SELECT count(*) FROM _outbox')).toBe('0');

    // Three sends of the same two op_ids; only the first made anything.
    const ops = await received();
    const sent = (entity: string) => ops.filter((o) => o.operation.entity === entity);
    for (const entity of ['orders', 'payments']) {
      const attempts = sent(entity);
      expect(new Set(attempts.map((o) => o.operation.op_id)).size, entity).toBe(1);
      expect(
        attempts.map((o) => [o.replayed, o.answer.entry?.status]),
        entity,
      ).toEqual([
        [false, 'applied'],
        [true, 'rejected'],
        [true, 'applied'],
      ]);
      expect(attempts[2].answer.entry?.entity_id).toBe(attempts[0].answer.entry?.entity_id);
    }
    const orderId = sent('orders')[0].answer.entry!.entity_id!;
    expect((await control('GET', 'counts')).cmp_1.entities.orders).toBe(ordersBefore + 1);
    expect(await control('GET', `entities/cmp_1/orders/${orderId}`)).toMatchObject({
      reference,
      billing_status: 'paid',
    });
    // The till holds the platform's rows under the platform's ids.
    expect(
      sql(
        app,
        `SELECT o.id, p.id FROM orders o JOIN payments p ON p.order_id = o.id WHERE o.reference = '${reference}'`,
      ),
    ).toBe(`${orderId}|${sent('payments')[0].answer.entry!.entity_id}`);
  }, 120_000);

  it('shows why the platform found a sale in conflict, and offers no "Renvoyer"', async () => {
    await closeHistory(app);
    await control('POST', 'apply-script', {
      entity: 'orders',
      kind: 'conflict',
      text: 'Commande déjà enregistrée sur la plateforme.',
    });
    await scan(app, barcode);
    await pay(app, [{ account: 'Caisse Akwa', amount: String(price) }]);
    const message = await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_6 enregistrée\.$/);
    const reference = message.replace(/^Vente | enregistrée\.$/g, '');
    await waitFor(
      () =>
        sql(app, `SELECT _sync_status FROM orders WHERE reference = '${reference}'`) === 'error',
      30_000,
      'the conflict',
    );
    await unfoldOrder(app, reference);
    await messageShown(app, /^Commande déjà enregistrée sur la plateforme\.$/);
    expect(await orderButtons(app, reference)).toEqual(['Réimprimer le reçu']);
    mkdirSync('/tmp/screens', { recursive: true });
    await app.page.screenshot({ path: '/tmp/screens/history-conflict.png' });
  }, 90_000);
});
