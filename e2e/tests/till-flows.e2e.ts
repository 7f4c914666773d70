import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { rmSync } from 'node:fs';
import type { KeyInput } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  cartLines,
  cartLineViews,
  cartTotals,
  chooseShop,
  currentShop,
  draftStrip,
  gridFilled,
  openDialogs,
  openTill,
  pressButton,
  searchCatalogue,
  shopChoices,
  signIn,
  tick,
  tileTitles,
  waitForBadge,
  waitForTillMessage,
} from '../driver';
import { launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';

const UP_TO_DATE = /^À jour/;
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
// Amounts as the till writes them: thousands apart by a narrow no-break space.
const fcfa = (text: string) => `${text.replace(/ /g, '\u202f')} FCFA`;

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

async function startTill(userId: string, home: string): Promise<RunningApp> {
  await freshPlatform(userId);
  const app = await launchApp({ home, env });
  await signIn(app);
  await waitForBadge(app, UP_TO_DATE, 60_000);
  await openTill(app);
  await waitFor(async () => (await currentShop(app)) !== '', 20_000, 'a shop');
  await waitFor(() => gridFilled(app), 30_000, 'the grid');
  return app;
}

// The enabled and disabled buttons of the open dialog, by text.
function dialogButtons(app: RunningApp): Promise<Record<string, boolean>> {
  return app.page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button'))
        .filter((b) => b.textContent?.trim())
        .map((b) => [b.textContent!.trim(), !b.disabled]),
    ),
  );
}

async function waitForDialog(app: RunningApp, title: string) {
  await waitFor(async () => (await openDialogs(app)).includes(title), 10_000, `"${title}"`);
}

async function waitForNoDialog(app: RunningApp) {
  await waitFor(async () => (await openDialogs(app)).length === 0, 10_000, 'no dialog');
}

// The offers a picker's dialog lists, title and subtitle.
function pickerEntries(app: RunningApp): Promise<string[]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="dialog"] label')).map((l) =>
      Array.from(l.querySelectorAll('span span'))
        .map((s) => s.textContent)
        .join(' | '),
    ),
  );
}

async function clickTile(app: RunningApp, title: string) {
  await app.page.evaluate((title) => {
    Array.from(document.querySelectorAll<HTMLButtonElement>('button[data-tile-index]'))
      .find((b) => b.querySelector(':scope > span > span:first-child')?.textContent === title)
      ?.click();
  }, title);
}

const focusedTile = () =>
  (document.activeElement as HTMLElement | null)?.dataset.tileIndex ?? 'none';

describe('the till at work', () => {
  let app: RunningApp;
  const home = newHome();

  beforeAll(async () => {
    app = await startTill('usr_1', home);
  });
  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('F2 switches between one tile a product and one tile a variant', async () => {
    const toggle = () =>
      app.page.$eval('button[aria-label="Produits / variantes"]', (b) =>
        b.getAttribute('aria-pressed'),
      );
    expect(await toggle()).toBe('true');
    await searchCatalogue(app, 'T-shirt', (t) => t.join() === 'T-shirt Ndolo');
    expect(await tileTitles(app)).toEqual(['T-shirt Ndolo']);
    const price = await app.page.$eval(
      'button[data-tile-index="0"] > span > span:nth-child(2)',
      (s) => s.textContent,
    );
    expect(price).toBe(`Dès ${fcfa('7 500')}`);

    await app.page.keyboard.press('F2');
    await waitFor(async () => (await tileTitles(app)).length === 6, 5_000, 'six variants');
    expect(await tileTitles(app)).toEqual(
      ['Noir / S', 'Blanc / S', 'Noir / M', 'Blanc / M', 'Noir / L', 'Blanc / L'].map(
        (v) => `T-shirt Ndolo - ${v}`,
      ),
    );
    expect(await toggle()).toBe('false');
    expect(await app.page.evaluate(() => localStorage.getItem('pos-products-only'))).toBe('false');
    await searchCatalogue(app, '', (t) => t.length > 6);
  });

  it('arrow keys walk the tiles, stopping at the ends, and Enter adds the tile in focus', async () => {
    const columns = Number(
      await app.page.$eval('[data-columns]', (g) => (g as HTMLElement).dataset.columns),
    );
    expect(columns).toBeGreaterThan(1);
    await app.page.$eval('button[data-tile-index="0"]', (b) => (b as HTMLElement).focus());
    const steps: [KeyInput, string][] = [
      ['ArrowLeft', '0'],
      ['ArrowUp', '0'],
      ['ArrowRight', '1'],
      ['ArrowDown', String(1 + columns)],
      ['ArrowUp', '1'],
    ];
    for (const [key, index] of steps) {
      await app.page.keyboard.press(key);
      expect(await app.page.evaluate(focusedTile), key).toBe(index);
    }
    // Sellable rows by title: the coffee's ground variant, then the gift card.
    expect((await tileTitles(app)).slice(0, 2)).toEqual([
      "Café Arabica de l'Ouest 250 g - Moulu",
      'Carte cadeau 10 000 FCFA',
    ]);
    await app.page.keyboard.press('Enter');
    await waitFor(async () => (await cartLines(app)).length === 1, 5_000, 'the line');
    expect(await cartLines(app)).toEqual(['Carte cadeau 10 000 FCFA']);
    // Enter on a tile is the tile's, not the payment's.
    expect(await openDialogs(app)).toEqual([]);
  });

  it('composes a menu in the option dialog; the same options in another order add to that line', async () => {
    const title = 'Menu Poulet DG: Riz sauté; Eau minérale; Œuf & Miondo';
    for (const supplements of [
      ['Œuf', 'Miondo'],
      ['Miondo', 'Œuf'],
    ]) {
      await searchCatalogue(app, 'Menu Poulet', (t) => t.join() === 'Menu Poulet DG');
      await clickTile(app, 'Menu Poulet DG');
      await waitForDialog(app, 'Menu Poulet DG');
      // The side dish is required.
      expect(await dialogButtons(app)).toMatchObject({ [`Ajouter — ${fcfa('4 500')}`]: false });
      for (const option of ['Riz sauté', 'Eau minérale', ...supplements]) await tick(app, option);
      expect(await dialogButtons(app)).toMatchObject({ [`Ajouter — ${fcfa('5 850')}`]: true });
      await pressButton(app, `Ajouter — ${fcfa('5 850')}`, true);
      await waitForNoDialog(app);
    }
    const menu = (await cartLineViews(app)).find((l) => l.title.startsWith('Menu'));
    expect(menu).toEqual({ title, booked: '', amount: fcfa('11 700'), quantity: 2 });
  });

  it('books a service with its professional; bookings never merge', async () => {
    for (let i = 0; i < 2; i++) {
      await searchCatalogue(app, 'Coupe homme', (t) => t.join() === 'Coupe homme');
      await clickTile(app, 'Coupe homme');
      await waitForDialog(app, 'Coupe homme');
      const description = await app.page.$eval('[role="dialog"] p', (p) => p.textContent);
      expect(description).toBe(
        "Choisissez le professionnel qui réalisera la prestation et l'heure de début. Durée : 30 min. Battement : 10 min.",
      );
      expect(await dialogButtons(app)).toMatchObject({ 'Ajouter au panier': false });
      await tick(app, 'Samuel Tchoua');
      const start = await app.page.$eval(
        '[role="dialog"] input[type="datetime-local"]',
        (f) => (f as HTMLInputElement).value,
      );
      const [, month, day, hour, minute] = /^\d{4}-(\d\d)-(\d\d)T(\d\d):(\d\d)$/.exec(start)!;
      expect(Number(minute) % 15).toBe(0);
      await pressButton(app, 'Ajouter au panier', true);
      await waitForNoDialog(app);
      expect((await cartLineViews(app))[0]).toEqual({
        title: 'Coupe homme',
        booked: `Samuel Tchoua · ${day}/${month} ${hour}:${minute}`,
        amount: fcfa('2 000'),
        quantity: 1,
      });
    }
    expect(await cartLines(app)).toEqual([
      'Coupe homme',
      'Coupe homme',
      'Menu Poulet DG: Riz sauté; Eau minérale; Œuf & Miondo',
      'Carte cadeau 10 000 FCFA',
    ]);
    await searchCatalogue(app, '', (t) => t.length > 6);
  });

  it("totals the seed's discounts and taxes as computed by hand", async () => {
    // 10 000 + 2 × 5 850 + 2 × 2 000
    expect(await cartTotals(app)).toEqual({ 'Sous-total': fcfa('25 700'), Total: fcfa('25 700') });

    await pressButton(app, 'Ajouter une remise');
    await waitForDialog(app, 'Remises');
    // Published, current and offered in this shop; ordered by title.
    expect(await pickerEntries(app)).toEqual([
      'Bienvenue −10 % | BIENVENUE10 · 10%',
      `Remise 500 FCFA | REMISE500 · ${fcfa('500')}`,
      'Spécial Akwa −5 % | AKWA5 · 5%',
    ]);
    await tick(app, 'Spécial Akwa −5 %');
    await pressButton(app, 'Terminer', true);
    await waitForNoDialog(app);

    await pressButton(app, 'Ajouter une taxe');
    await waitForDialog(app, 'Taxes');
    expect(await pickerEntries(app)).toEqual([
      'TVA 19,25 % | 19.25%',
      'Précompte 2,2 % | 2.2% · Retenue',
      `Timbre fiscal | ${fcfa('100')}`,
    ]);
    for (const tax of ['TVA 19,25 %', 'Précompte 2,2 %', 'Timbre fiscal']) await tick(app, tax);
    await pressButton(app, 'Terminer', true);
    await waitForNoDialog(app);

    // Base 25 700 − 1 285 = 24 415; taxes 4 699,8875 − 537,13 + 100 = 4 262,7575.
    expect(await cartTotals(app)).toEqual({
      'Sous-total': fcfa('25 700'),
      Remises: `-${fcfa('1 285')}`,
      Taxes: fcfa('4 262,76'),
      Total: fcfa('28 677,76'),
    });

    // One discount at most: the fixed one replaces the percentage.
    await pressButton(app, 'Modifier — Remises');
    await waitForDialog(app, 'Remises');
    await tick(app, 'Remise 500 FCFA');
    await pressButton(app, 'Terminer', true);
    await waitForNoDialog(app);
    // Base 25 200; taxes 4 851 − 554,4 + 100 = 4 396,6.
    expect(await cartTotals(app)).toEqual({
      'Sous-total': fcfa('25 700'),
      Remises: `-${fcfa('500')}`,
      Taxes: fcfa('4 396,6'),
      Total: fcfa('29 596,6'),
    });
  });

  it('parks the cart in one shop and takes it back from another, never in two carts', async () => {
    const parked = await cartLines(app);
    await pressButton(app, 'Enregistrer comme brouillon');
    await waitForTillMessage(app, 'Panier enregistré comme brouillon.');
    expect(await cartLines(app)).toEqual([]);
    // The strip lists the drafts again once the write is done, a moment after the message.
    await waitFor(async () => (await draftStrip(app)).length === 1, 5_000, 'the parked draft');
    expect(await draftStrip(app)).toEqual([{ age: "à l'instant", titles: parked.join(', ') }]);

    await chooseShop(app, 'Boutique Bastos');
    await searchCatalogue(app, 'Beurre de karité', (t) => t.join() === 'Beurre de karité 200 ml');
    await clickTile(app, 'Beurre de karité 200 ml');
    await waitFor(async () => (await cartLines(app)).length === 1, 5_000, 'the Bastos line');
    // At once, while the autosave of the Bastos cart is still due.

    await app.page.$eval('ul[aria-label="Brouillons"] li button', (b) =>
      (b as HTMLElement).click(),
    );
    await waitFor(async () => (await currentShop(app)) === 'Boutique Akwa', 10_000, 'Akwa');
    expect(await cartLines(app)).toEqual(parked);
    // The Bastos cart is parked in its turn; the stored shop choice stays Bastos.
    await waitFor(
      async () => (await draftStrip(app))[0]?.titles === 'Beurre de karité 200 ml',
      5_000,
      'the parked Bastos cart in the strip',
    );
    expect(await draftStrip(app)).toEqual([
      { age: "à l'instant", titles: 'Beurre de karité 200 ml' },
    ]);
    expect(await app.page.evaluate(() => localStorage.getItem('selectedShopId_cmp_1'))).toBe(
      'shp_2',
    );

    // Past the autosave's delay: every stored cart holds its goods once.
    await new Promise((r) => setTimeout(r, 500));
    const stored = sql(
      app,
      `SELECT CASE WHEN id LIKE 'active:%' THEN id ELSE 'draft:' || shop_id END,
              json_array_length(cart_json, '$.items')
       FROM pos_drafts ORDER BY 1`,
    );
    expect(stored.split('\n')).toEqual([
      'active:cmp_1:shp_1|4',
      'active:cmp_1:shp_2|0',
      'draft:shp_2|1',
    ]);
  });

  it('after a restart each shop has its cart back, and the view and the draft are kept', async () => {
    const akwa = await cartLines(app);
    await app.stop();
    app = await launchApp({ home, env });
    await openTill(app);
    await waitFor(() => gridFilled(app), 30_000, 'the grid');
    // The stored choice is Bastos, whose cart was parked.
    await waitFor(async () => (await currentShop(app)) === 'Boutique Bastos', 10_000, 'Bastos');
    expect(await cartLines(app)).toEqual([]);
    expect(
      await app.page.$eval('button[aria-label="Produits / variantes"]', (b) =>
        b.getAttribute('aria-pressed'),
      ),
    ).toBe('false');
    await waitFor(async () => (await draftStrip(app)).length === 1, 10_000, 'the draft');
    expect((await draftStrip(app))[0].titles).toBe('Beurre de karité 200 ml');

    await chooseShop(app, 'Boutique Akwa');
    await waitFor(async () => (await cartLines(app)).length > 0, 10_000, "Akwa's cart");
    expect(await cartLines(app)).toEqual(akwa);
    expect((await cartTotals(app)).Total).toBe(fcfa('29 596,6'));
  });
});

describe('a company without shop rows', () => {
  let app: RunningApp;
  const home = newHome();

  beforeAll(async () => {
    app = await startTill('usr_7', home);
  });
  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('sells in the shops named from its products, each with its own catalogue', async () => {
    expect(await shopChoices(app)).toEqual(['Boutique 1', 'Boutique 2']);
    expect(await currentShop(app)).toBe('Boutique 1');
    await waitFor(async () => (await tileTitles(app)).length > 0, 10_000, 'tiles');
    expect(await tileTitles(app)).toEqual(['Arachides grillées']);

    await chooseShop(app, 'Boutique 2');
    await waitFor(
      async () => (await tileTitles(app)).join() === 'Bâton de manioc',
      10_000,
      "the second stall's products",
    );
    expect(await app.page.evaluate(() => localStorage.getItem('selectedShopId_cmp_3'))).toBe(
      'shp_stall_b',
    );
    // The active carts are kept under the stalls, never under the company.
    await new Promise((r) => setTimeout(r, 500));
    expect(sql(app, 'SELECT DISTINCT shop_id FROM pos_drafts ORDER BY 1').split('\n')).toEqual([
      'shp_stall_a',
      'shp_stall_b',
    ]);
  });
});
