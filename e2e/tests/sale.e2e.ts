import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { pressSync, signIn, waitForBadge } from '../driver';
import { control } from '../platform';

const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// Clicks the first visible element matching `tag` whose text is `text`, once it exists.
async function clickText(app: RunningApp, tag: string, text: string) {
  await waitFor(
    () =>
      app.page.evaluate(
        (tag, text) => {
          const el = [...document.querySelectorAll<HTMLElement>(tag)].find((e) => {
            // An account's button reads its icon, then its label.
            const t = e.textContent?.replace(/\s+/g, ' ').trim() ?? '';
            return (
              (t === text ||
                (e.tagName === 'LABEL' && t.startsWith(text)) ||
                t.endsWith(`\u200b${text}`) ||
                (/^\p{Extended_Pictographic}/u.test(t) && t.endsWith(text))) &&
              e.offsetParent !== null
            );
          });
          if (!el || (el as HTMLButtonElement).disabled) return false;
          el.click();
          return true;
        },
        tag,
        text,
      ),
    15_000,
    `a ${tag} reading "${text}"`,
  ).catch(async (e: Error) => {
    const field = await app.page.evaluate(
      () => (document.querySelector('#payment-amount') as HTMLInputElement | null)?.value,
    );
    throw new Error(`${e.message} (amount field: ${JSON.stringify(field)})`);
  });
}

async function openTill(app: RunningApp) {
  await clickText(app, 'a', 'Point de vente');
  await app.page.waitForSelector('[data-testid="till"]');
}

// A keyboard scanner: the code's keys far quicker than a person types, then Enter.
async function scan(app: RunningApp, code: string) {
  await app.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await app.page.keyboard.type(code, { delay: 5 });
  await app.page.keyboard.press('Enter');
}

async function typeAmount(app: RunningApp, amount: string) {
  const field = await app.page.waitForSelector('#payment-amount');
  await field!.click();
  await field!.evaluate((el) => (el as HTMLInputElement).select());
  await app.page.keyboard.press('Backspace');
  // At a person's pace: a burst of keys in the dialog is taken for a scanner.
  await app.page.keyboard.type(amount, { delay: 120 });
}

async function messageShown(app: RunningApp, pattern: RegExp): Promise<string> {
  return waitFor(
    () =>
      app.page.evaluate((source) => {
        const found = [...document.querySelectorAll('body *')]
          .map((e) => e.textContent ?? '')
          .find((t) => new RegExp(source).test(t));
        return found ?? false;
      }, pattern.source),
    15_000,
    `a text matching ${pattern}`,
  ) as Promise<string>;
}

async function pay(app: RunningApp, parts: { account: string; amount: string; split?: boolean }[]) {
  await clickText(app, 'button', 'Encaisser');
  await app.page.waitForSelector('#payment-amount');
  for (const part of parts) {
    await clickText(app, '[role="radio"]', part.account);
    await typeAmount(app, part.amount);
    if (part.split) {
      await clickText(app, 'label', 'Continuer avec un autre moyen de paiement');
      await clickText(app, 'button', 'Ajouter un paiement');
    } else {
      await clickText(app, 'button', 'Terminer');
    }
  }
}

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
    await app.page.waitForSelector('button[aria-label^="Augmenter "]', { timeout: 15_000 });
    await pay(app, [{ account: 'Caisse Akwa', amount: String(price + 1000) }]);
    const message = await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_1 enregistrée hors ligne\.$/);
    const reference = message.replace(/^Vente | enregistrée hors ligne\.$/g, '');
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
      operations: { operation: { entity: string; payload: Record<string, unknown> } }[];
    };
    const payloads = operations.map((o) => o.operation);
    const order = payloads.find((o) => o.entity === 'orders');
    const payment = payloads.find((o) => o.entity === 'payments');
    expect(order?.payload).toMatchObject({ reference, billing: { status: 'paid' } });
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
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_2 enregistrée hors ligne\.$/);
    await scan(app, barcode);
    await pay(app, [{ account: 'Caisse Akwa', amount: String(half) }]);
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_3 enregistrée hors ligne\.$/);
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
    await messageShown(app, /^Vente #POS_[A-Z2-9]{4}_4 enregistrée hors ligne\.$/);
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
