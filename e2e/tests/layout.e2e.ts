import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  cartLines,
  clickText,
  currentShop,
  dialogLayoutFaults,
  draftStrip,
  gridFilled,
  pay,
  saleMessage,
  unfoldOrder,
  openDialogs,
  openTill,
  pressButton,
  resizeWindow,
  scan,
  searchCatalogue,
  signIn,
  tileOverflowFaults,
  unnamedFields,
  waitForBadge,
  waitForTillMessage,
} from '../driver';
import { launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';

// The screens tills are sold with: the smallest laptop, the most common till, full HD.
const SIZES = [
  [1280, 800],
  [1366, 768],
  [1920, 1080],
] as const;
const SCREENS = process.env.ORBEKA_E2E_SCREENS ?? path.join(os.tmpdir(), 'orbeka-screens');
const BAG = '2100000000012';
// The longest a shop's names and prices run: three lines of title, a seven-figure price.
const LONG_TITLE = 'Pagne wax hollandais imprimé six yards, coton supérieur, motifs de saison';
const LONG_STOCKED = 'Eau minérale naturelle de source, pack familial de six bouteilles de 1,5 L';

// Writes to the application's store beside it, as a pull would.
function writeStore(app: RunningApp, statement: string) {
  execFileSync('sqlite3', [
    '-cmd',
    '.timeout 5000',
    path.join(app.configDir, 'orbeka.db'),
    statement,
  ]);
}

async function shoot(app: RunningApp, name: string, width: number, height: number) {
  await app.page.screenshot({
    path: path.join(SCREENS, `${name}-${width}x${height}.png`),
  });
}

async function waitForDialog(app: RunningApp, title: string) {
  await waitFor(async () => (await openDialogs(app)).includes(title), 15_000, `"${title}"`);
}

async function closeDialogs(app: RunningApp) {
  for (let i = 0; i < 3 && (await openDialogs(app)).length > 0; i++) {
    await app.page.keyboard.press('Escape');
    await new Promise((r) => setTimeout(r, 200));
  }
  await waitFor(async () => (await openDialogs(app)).length === 0, 10_000, 'no dialog');
}

// Clicks a tile of the catalogue by its title, once a search has put it on screen.
async function openTile(app: RunningApp, search: string, title: string) {
  await searchCatalogue(app, search, (t) => t.includes(title));
  await app.page.evaluate((title) => {
    Array.from(document.querySelectorAll<HTMLButtonElement>('button[data-tile-index]'))
      .find((b) => b.querySelector(':scope > span > span:first-child')?.textContent === title)
      ?.click();
  }, title);
}

interface DialogCase {
  name: string;
  title: string;
  open(app: RunningApp): Promise<void>;
  // Tiles inside the dialog are held to the catalogue's rule too.
  tiles?: boolean;
}

// Every dialog of the till, opened as a cashier opens it.
const DIALOGS: DialogCase[] = [
  {
    name: 'payment',
    title: 'Montant payé par le client',
    open: (app) => clickText(app, 'button', 'Encaisser'),
  },
  {
    name: 'history',
    title: 'Liste des commandes',
    open: (app) => clickText(app, 'button', 'Liste des commandes'),
  },
  {
    name: 'printer',
    title: 'Imprimante des reçus',
    open: async (app) => {
      await clickText(app, 'button', "Réglages de l'imprimante");
      // The choice whose form holds a list of printers (its button reads its name and a hint).
      const system = await app.page.waitForSelector(
        'xpath/.//*[@role="dialog"]//button[contains(., "Imprimante ticket installée")]',
      );
      await system!.evaluate((b) => (b as HTMLElement).click());
    },
  },
  {
    name: 'option',
    title: 'Menu Poulet DG',
    open: (app) => openTile(app, 'Menu Poulet', 'Menu Poulet DG'),
  },
  {
    name: 'professional',
    title: 'Coupe homme',
    open: (app) => openTile(app, 'Coupe homme', 'Coupe homme'),
  },
  {
    name: 'variants',
    title: 'T-shirt Ndolo',
    open: (app) => openTile(app, 'T-shirt', 'T-shirt Ndolo'),
    tiles: true,
  },
  {
    name: 'discounts',
    title: 'Remises',
    open: (app) => pressButton(app, 'Ajouter une remise'),
  },
  {
    name: 'cash-open',
    title: 'Ouvrir la caisse',
    open: (app) => clickText(app, 'button', 'Ouvrir la caisse'),
  },
  {
    name: 'cash-close',
    title: 'Clôturer la caisse',
    open: async (app) => {
      // A drawer to close: the first time, one is opened through its dialog.
      const open = await app.page.evaluate(() =>
        Array.from(document.querySelectorAll('[data-testid="cash-register-bar"] button')).some(
          (b) => b.textContent?.trim() === 'Clôturer',
        ),
      );
      if (!open) {
        await clickText(app, 'button', 'Ouvrir la caisse');
        await waitForDialog(app, 'Ouvrir la caisse');
        const field = await app.page.waitForSelector('[role="dialog"] input[data-denomination]');
        await field!.type('1');
        await pressButton(app, 'Ouvrir la session', true);
        await waitFor(async () => (await openDialogs(app)).length === 0, 15_000, 'the session');
      }
      await clickText(app, 'button', 'Clôturer');
    },
  },
  {
    name: 'new-customer',
    title: 'Nouveau client',
    open: async (app) => {
      await (await app.page.waitForSelector('button[aria-label="Ajouter un client"]'))!.click();
    },
  },
  {
    name: 'shift-report',
    title: 'Rapport de caisse',
    open: async (app) => {
      await (await app.page.waitForSelector('button[aria-label="Rapport de caisse"]'))!.click();
    },
  },
  {
    name: 'camera',
    title: 'Scanner un code-barres',
    open: (app) => clickText(app, 'button', 'Scanner'),
  },
];

describe('the till at the screen sizes shops use', () => {
  let app: RunningApp;
  const home = newHome();

  beforeAll(async () => {
    mkdirSync(SCREENS, { recursive: true });
    await freshPlatform('usr_1');
    app = await launchApp({
      home,
      env: {
        PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`,
        QTWEBENGINE_CHROMIUM_FLAGS:
          '--disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream',
      },
    });
    await waitFor(
      () => app.page.evaluate(() => document.body.innerText.includes('Se connecter avec Orbeka')),
      30_000,
      'the login screen',
    );
    for (const [w, h] of SIZES) {
      await resizeWindow(app, w, h);
      await shoot(app, 'login', w, h);
    }
    await signIn(app);
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
    await waitFor(async () => (await currentShop(app)) !== '', 20_000, 'a shop');
    await waitFor(() => gridFilled(app), 30_000, 'the grid');
    // A saved draft for the strip, and a line in the cart for the payment.
    writeStore(
      app,
      `UPDATE product_variants SET price = 1250000 WHERE product_id =
         (SELECT id FROM products WHERE title = 'Pagne wax 6 yards');
       UPDATE products SET title = '${LONG_TITLE}' WHERE title = 'Pagne wax 6 yards';
       UPDATE products SET title = '${LONG_STOCKED}' WHERE title = 'Eau minérale 1,5 L';`,
    );
    await scan(app, BAG);
    await waitForTillMessage(app, 'Sac de course réutilisable ajouté au panier.');
    await pressButton(app, 'Enregistrer comme brouillon');
    await waitFor(async () => (await draftStrip(app)).length === 1, 10_000, 'the draft');
    await scan(app, BAG);
    await waitFor(
      () =>
        app.page.evaluate(() =>
          Array.from(document.querySelectorAll('button')).some(
            (b) => b.textContent?.trim() === 'Encaisser' && !b.disabled,
          ),
        ),
      10_000,
      'a cart to pay',
    );
  }, 180_000);

  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it.each(SIZES)('lays out the till at %i×%i with every tile keeping to its size', async (w, h) => {
    await resizeWindow(app, w, h);
    await searchCatalogue(app, 'a', (t) => t.length > 0);
    await searchCatalogue(app, '', (t) => t.includes(LONG_TITLE) && t.includes(LONG_STOCKED));
    for (const large of [false, true]) {
      expect(await tileOverflowFaults(app), `large tiles: ${large}`).toEqual([]);
      await shoot(app, large ? 'till-large' : 'till', w, h);
      await (await app.page.waitForSelector(
        'button[title="Changer la taille de grille"]',
      ))!.click();
      await new Promise((r) => setTimeout(r, 300));
    }
    expect(await unnamedFields(app, false)).toEqual([]);
    // The drafts strip, beside the cart, is reached where it is drawn.
    const strip = await app.page.evaluate(() => {
      const button = document.querySelector<HTMLElement>('ul[aria-label="Brouillons"] button');
      if (!button) return 'no draft';
      const r = button.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.right <= window.innerWidth && r.bottom <= window.innerHeight && button.contains(hit)
        ? 'reachable'
        : 'covered or off screen';
    });
    expect(strip).toBe('reachable');
  });

  describe.each(DIALOGS)('the $name dialog', ({ name, title, open, tiles }) => {
    afterEach(() => closeDialogs(app));

    it.each(SIZES)(
      'lies wholly in a %i×%i window, every button reachable where drawn, every field named',
      async (w, h) => {
        await resizeWindow(app, w, h);
        await open(app);
        await waitForDialog(app, title);
        // Past the opening's focus and the data a dialog fetches (denominations, orders).
        await new Promise((r) => setTimeout(r, 800));
        await shoot(app, name, w, h);
        expect(await dialogLayoutFaults(app)).toEqual([]);
        expect(await unnamedFields(app)).toEqual([]);
        if (tiles) expect(await tileOverflowFaults(app, true)).toEqual([]);
      },
    );
  });

  it('closes a dialog with a real click on its own button', async () => {
    // Through the mouse at the button's position, not through the page.
    await resizeWindow(app, 1280, 800);
    await clickText(app, 'button', 'Encaisser');
    await waitForDialog(app, 'Montant payé par le client');
    const close = await app.page.evaluate(() => {
      const button = Array.from(
        document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button'),
      ).find((b) => b.textContent?.trim() === 'Fermer');
      if (!button) return null;
      button.scrollIntoView({ block: 'nearest' });
      const r = button.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    expect(close).not.toBeNull();
    await app.page.mouse.click(close!.x, close!.y);
    await waitFor(async () => (await openDialogs(app)).length === 0, 5_000, 'the dialog to close');
  });

  let sold: string | null = null;
  it.each(SIZES)('shows an unfolded order of the history at %i×%i', async (w, h) => {
    // One sale, made the first time, for the history to hold an order with its buttons.
    if (sold === null) {
      // The bag is given away: a priced product makes a sale that is paid.
      await openTile(app, 'Eau minérale', LONG_STOCKED);
      await waitFor(async () => (await cartLines(app)).length > 1, 10_000, 'the water');
      await pay(app, [{ account: 'Carte bancaire' }]);
      sold = await saleMessage(app, /#POS_[A-Z2-9]{4}_\d+/);
      await waitFor(async () => (await openDialogs(app)).length === 0, 10_000, 'no dialog');
    }
    await resizeWindow(app, w, h);
    await unfoldOrder(app, sold);
    await waitForDialog(app, 'Liste des commandes');
    await new Promise((r) => setTimeout(r, 800));
    await shoot(app, 'history-order', w, h);
    expect(await dialogLayoutFaults(app)).toEqual([]);
    await closeDialogs(app);
  });
});
