import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { HTTPRequest } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR, PLATFORM_URL } from '../paths';
import { pressSync, signIn, waitForBadge, waitForPath } from '../driver';
import { control, freshPlatform } from '../platform';

const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
const NNBSP = '\u202f';

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// The admin calls the page makes, as the web view sends them.
function adminCalls(app: RunningApp) {
  const seen: string[] = [];
  const listener = (request: HTTPRequest) => {
    // The browser's CORS preflight for the same call is not a call of the till's.
    if (request.url().includes('/2023-11/admin/') && request.method() !== 'OPTIONS')
      seen.push(request.url());
  };
  app.page.on('request', listener);
  return { seen, stop: () => app.page.off('request', listener) };
}

async function click(app: RunningApp, xpath: string) {
  const element = await app.page.waitForSelector(`xpath/${xpath}`, {
    timeout: 15_000,
  });
  // A DOM click: the till's panes may place a button where the mouse's point is covered.
  await element!.evaluate((el) => (el as HTMLElement).click());
}
const button = (app: RunningApp, label: string) =>
  click(app, `.//button[normalize-space()="${label}" or @aria-label="${label}"]`);

// A button of the open dialog: the bar has its own "Clôturer" before it in the page.
const dialogButton = (app: RunningApp, label: string) =>
  click(app, `.//*[@role="dialog"]//button[normalize-space()="${label}"]`);

async function barText(app: RunningApp): Promise<string> {
  return app.page.evaluate(
    () => document.querySelector('[data-testid="cash-register-bar"]')?.textContent ?? '',
  );
}

async function waitForBar(app: RunningApp, text: string | RegExp) {
  let last = '';
  try {
    await waitFor(
      async () => {
        last = await barText(app);
        return typeof text === 'string' ? last.startsWith(text) : text.test(last);
      },
      20_000,
      `the cash bar to read ${text}`,
    );
  } catch (e) {
    throw new Error(`${(e as Error).message} (it reads "${last}")`);
  }
}

async function message(app: RunningApp, text: string) {
  await app.page.waitForSelector(`xpath/.//*[normalize-space()="${text}"]`, {
    timeout: 15_000,
  });
}

// Types counts into the open dialog's grid, by denomination id.
async function count(app: RunningApp, counts: Record<string, number>) {
  for (const [id, n] of Object.entries(counts)) {
    const field = await app.page.waitForSelector(`input[data-denomination="${id}"]`);
    await field!.evaluate((el) => (el as HTMLInputElement).select());
    await field!.type(String(n));
  }
}

async function chooseShop(app: RunningApp, name: string) {
  await button(app, 'Choisir une boutique');
  await click(app, `.//*[@role="listbox"]//button[contains(., "${name}")]`);
}

async function openTill(app: RunningApp) {
  await click(app, './/a[normalize-space()="Point de vente"]');
  await waitForPath(app, '/pos');
}

async function sessions(): Promise<Record<string, any>[]> {
  return (await control('GET', 'cash-sessions')).data;
}

// Opens a drawer straight on the platform, as another till would.
async function openOnPlatform(account: string) {
  const { access_token, company_id } = await control('POST', 'tokens', {
    user_id: 'usr_1',
    kind: 'embed',
  });
  const res = await fetch(`${PLATFORM_URL}/2023-11/admin/cash-register-sessions`, {
    method: 'POST',
    headers: {
      Authorization: `Bearer ${access_token}`,
      'X-Company': company_id,
      'Content-Type': 'application/json',
    },
    body: JSON.stringify({ treasury_account_id: account, balance_start: 0 }),
  });
  expect(res.status).toBe(201);
}

// XAF: 10000 + 10000 + 5000 + 4 × 500 (banknotes) = 27,000.
const START = {
  den_xaf_1000000_banknote: 2,
  den_xaf_500000_banknote: 1,
  den_xaf_50000_banknote: 4,
};

describe('cash register and customers at the till', () => {
  let app: RunningApp;

  beforeAll(async () => {
    await freshPlatform('usr_1');
    // Another shop's drawer is open first: the company-wide list starts with it.
    await openOnPlatform('tra_2');
    app = await launchApp({ env });
    await signIn(app);
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
  });

  it('shows each shop only its own drawer, and opens one with counts giving 27,000', async () => {
    await waitForBar(app, 'Caisse fermée — ouvrez une session pour encaisser en espèces.');
    await button(app, 'Ouvrir la caisse');
    await count(app, START);
    await app.page.waitForSelector(
      `xpath/.//*[@data-testid="cash-start-balance" and normalize-space()="Fond de caisse : 27${NNBSP}000 FCFA"]`,
    );
    await button(app, 'Ouvrir la session');
    await message(app, 'Session de caisse ouverte.');
    await waitForBar(app, /^Caisse ouverte · Caisse Akwa · depuis \d\d:\d\d · attendu 27.000 FCFA/);

    const opened = (await sessions()).find((s) => s.treasury_account_id === 'tra_1');
    expect(opened).toMatchObject({ status: 'open', balance_start: 27000 });
    expect(opened!.opening_details).toEqual([
      { denomination_id: 'den_xaf_1000000_banknote', quantity: 2 },
      { denomination_id: 'den_xaf_500000_banknote', quantity: 1 },
      { denomination_id: 'den_xaf_50000_banknote', quantity: 4 },
    ]);

    await chooseShop(app, 'Boutique Bastos');
    await waitForBar(app, 'Caisse ouverte · Caisse Bastos');
    await chooseShop(app, 'Boutique Akwa');
    await waitForBar(app, 'Caisse ouverte · Caisse Akwa');
  }, 90_000);

  it('closes at +50 directly and at −60 through the reason step; a large gap waits for approval', async () => {
    // +50: 27,000 and a 50 coin.
    await button(app, 'Clôturer');
    await count(app, { ...START, den_xaf_5000_coin: 1 });
    await app.page.waitForSelector(
      `xpath/.//*[@data-testid="cash-difference" and @data-significant="false"]`,
    );
    await dialogButton(app, 'Clôturer');
    await message(app, 'Session de caisse clôturée.');
    await waitForBar(app, 'Caisse fermée');
    const plus = (await sessions()).find((s) => s.treasury_account_id === 'tra_1');
    expect(plus).toMatchObject({
      status: 'closed',
      difference: 50,
      difference_reason: null,
    });

    const openAgain = async () => {
      await button(app, 'Ouvrir la caisse');
      await count(app, START);
      await dialogButton(app, 'Ouvrir la session');
      await waitForBar(app, 'Caisse ouverte · Caisse Akwa');
    };

    // −60: 26,940 = 20,000 + 5,000 + 1,000 + 500 coin + 4 × 100 + 25 + 10 + 5.
    await openAgain();
    await button(app, 'Clôturer');
    await count(app, {
      den_xaf_1000000_banknote: 2,
      den_xaf_500000_banknote: 1,
      den_xaf_100000_banknote: 1,
      den_xaf_50000_coin: 1,
      den_xaf_10000_coin: 4,
      den_xaf_2500_coin: 1,
      den_xaf_1000_coin: 1,
      den_xaf_500_coin: 1,
    });
    await dialogButton(app, 'Continuer');
    await message(app, 'Un écart a été constaté — indiquez la raison.');
    await app.page.select('select', 'counting_error');
    await dialogButton(app, 'Clôturer');
    await message(app, 'Session de caisse clôturée.');
    await waitForBar(app, 'Caisse fermée');
    const all = await sessions();
    const minus = all.filter((s) => s.treasury_account_id === 'tra_1').at(-1);
    expect(minus).toMatchObject({
      difference: -60,
      difference_reason: 'counting_error',
    });

    // −2,000 is above the platform's approval threshold.
    await openAgain();
    await button(app, 'Clôturer');
    await count(app, {
      den_xaf_1000000_banknote: 2,
      den_xaf_500000_banknote: 1,
    });
    await dialogButton(app, 'Continuer');
    await app.page.select('select', 'theft');
    await dialogButton(app, 'Clôturer');
    await message(app, "Clôture enregistrée — écart en attente d'approbation.");
    const held = (await sessions()).filter((s) => s.treasury_account_id === 'tra_1').at(-1);
    expect(held).toMatchObject({
      status: 'pending_approval',
      difference_reason: 'theft',
    });
  }, 120_000);

  it('opens on a typed float and closes with a typed reason when the platform’s lists fail', async () => {
    const fail = (path: string) =>
      control('POST', 'faults', { path: `/2023-11/admin/${path}`, method: 'GET', count: 20 });
    await fail('cash-denominations');
    await fail('cash-register-sessions/enums');
    try {
      await waitForBar(app, 'Caisse fermée');
      await button(app, 'Ouvrir la caisse');
      await message(app, 'Coupures indisponibles : saisissez le fond de caisse.');
      const float = await app.page.waitForSelector(
        'xpath/.//*[@role="dialog"]//label[normalize-space()="Fond de caisse"]//input',
      );
      await float!.type('15000');
      mkdirSync('/tmp/screens', { recursive: true });
      await app.page.screenshot({ path: '/tmp/screens/cash-open-typed-float.png' });
      await dialogButton(app, 'Ouvrir la session');
      await message(app, 'Session de caisse ouverte.');
      await waitForBar(app, 'Caisse ouverte · Caisse Akwa');
      const opened = (await sessions()).filter((s) => s.treasury_account_id === 'tra_1').at(-1);
      expect(opened).toMatchObject({ status: 'open', balance_start: 15000 });

      // −500 needs a reason, and none can be listed.
      await button(app, 'Clôturer');
      const counted = await app.page.waitForSelector(
        'xpath/.//*[@role="dialog"]//label[normalize-space()="Montant compté"]//input',
      );
      await counted!.type('14500');
      await dialogButton(app, 'Continuer');
      await message(app, 'Raisons indisponibles : saisissez la raison de l’écart.');
      const reason = await app.page.waitForSelector(
        'xpath/.//*[@role="dialog"]//label[normalize-space()="Raison de l\'écart"]//input',
      );
      await reason!.type('Billet déchiré');
      await app.page.screenshot({ path: '/tmp/screens/cash-close-typed-reason.png' });
      await dialogButton(app, 'Clôturer');
      await message(app, 'Session de caisse clôturée.');
      await waitForBar(app, 'Caisse fermée');
      const closed = (await sessions()).filter((s) => s.treasury_account_id === 'tra_1').at(-1);
      expect(closed).toMatchObject({
        status: 'closed',
        difference: -500,
        difference_reason: 'other',
        notes: 'Billet déchiré',
      });
    } finally {
      await control('DELETE', 'faults');
    }
  }, 90_000);

  it('sends one customer search for three letters typed quickly', async () => {
    const calls = adminCalls(app);
    await button(app, 'Rechercher un client');
    const field = await app.page.waitForSelector('input[placeholder="Nom, téléphone ou e-mail"]');
    await field!.type('awa');
    await waitFor(() => calls.seen.some((u) => u.includes('/customers')), 10_000, 'the search');
    // Long enough for a second search to have gone out, were there one.
    await new Promise((r) => setTimeout(r, 1000));
    calls.stop();
    const searches = calls.seen.filter((u) => u.includes('/admin/customers'));
    expect(searches).toHaveLength(1);
    expect(new URL(searches[0]).searchParams.get('filter[search]')).toBe('awa');
    await app.page.keyboard.press('Escape');
  }, 30_000);

  it('goes grey offline without a call, and creates a customer that the push renames everywhere', async () => {
    const calls = adminCalls(app);
    await app.page.setOfflineMode(true);
    await waitForBar(app, 'Gestion de caisse indisponible hors ligne.');

    await button(app, 'Ajouter un client');
    const name = await app.page.waitForSelector('xpath/.//label[normalize-space()="Nom"]//input');
    await name!.type('Client Hors Ligne');
    await button(app, 'Ajouter');
    await message(app, 'Client Hors Ligne ajouté hors ligne.');
    const localId = sql(app, "SELECT id FROM customers WHERE name = 'Client Hors Ligne'");
    expect(localId).toMatch(/^[0-9A-Z]{26}$/);
    expect(sql(app, `SELECT _sync_status FROM customers WHERE id = '${localId}'`)).toBe('pending');
    // A stored cart and an order name the customer before the platform knows it.
    const cart = JSON.stringify({
      shopId: 'shp_1',
      customer: { id: localId, name: 'Client Hors Ligne' },
      items: [],
    });
    sql(
      app,
      'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) ' +
        `VALUES ('draft-cash', 'cmp_1', 'shp_1', '${cart}', 1)`,
    );
    sql(
      app,
      'INSERT INTO orders (id, company_id, shop_id, customer_id, reference, created_at, ' +
        "updated_at, _sync_status) VALUES ('ord-local-cash', 'cmp_1', 'shp_1', " +
        `'${localId}', '#POS_TEST_1', 1, 1, 'synced')`,
    );
    calls.stop();
    expect(calls.seen).toEqual([]);

    await app.page.setOfflineMode(false);
    await waitForBar(app, /^Caisse (fermée|ouverte)/);
    await pressSync(app);
    await waitFor(
      () => sql(app, "SELECT id FROM customers WHERE name = 'Client Hors Ligne'").startsWith('cus'),
      30_000,
      'the customer renamed by the push',
    );
    const platformId = sql(app, "SELECT id FROM customers WHERE name = 'Client Hors Ligne'");
    expect(sql(app, "SELECT customer_id FROM orders WHERE id = 'ord-local-cash'")).toBe(platformId);
    const stored = JSON.parse(sql(app, "SELECT cart_json FROM pos_drafts WHERE id = 'draft-cash'"));
    expect(stored.customer).toEqual({
      id: platformId,
      name: 'Client Hors Ligne',
    });
  }, 90_000);

  it('shows a cashier without the close right no close button', async () => {
    await click(app, './/button[.//text()[normalize-space()="Déconnexion"]]');
    await waitForPath(app, '/login');
    await signIn(app, 'usr_2');
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
    await chooseShop(app, 'Boutique Bastos');
    await waitForBar(app, 'Caisse ouverte · Caisse Bastos');
    const buttons = await app.page.evaluate(() =>
      Array.from(
        document.querySelectorAll('[data-testid="cash-register-bar"] button'),
        (b) => b.textContent,
      ),
    );
    expect(buttons).toEqual([]);
  }, 120_000);
});
