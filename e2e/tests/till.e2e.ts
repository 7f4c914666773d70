import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  cartLines,
  currentShop,
  gridFilled,
  openDialogs,
  openTill,
  scan,
  shopChoices,
  signIn,
  tillMessage,
  waitForBadge,
  waitForTillMessage,
} from '../driver';
import { writeBarcodeVideo } from '../fakeCamera';
import { launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';

const UP_TO_DATE = /^À jour/;
// The simulator's product-level barcodes: a product without variants, and one with variants.
const BAG = '2100000000012';
const COFFEE_PRODUCT = '2100000000029';

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

const variantBarcode = (app: RunningApp, productTitle: string) =>
  sql(
    app,
    `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
     WHERE p.title = '${productTitle.replace(/'/g, "''")}' ORDER BY v.position LIMIT 1`,
  );

async function dismissMessage(app: RunningApp) {
  const close = await app.page.$('button[aria-label="Fermer le message"]');
  await close?.click();
  await waitFor(async () => (await tillMessage(app)) === '', 5_000, 'the message to go');
}

describe('the till', () => {
  let app: RunningApp;
  let videoDir: string;
  let env: Record<string, string>;
  // Kept across a restart, so the test owns it.
  const home = newHome();

  beforeAll(async () => {
    await freshPlatform('usr_1');
    videoDir = mkdtempSync(path.join(os.tmpdir(), 'orbeka-camera-'));
    const video = path.join(videoDir, 'bag.y4m');
    writeBarcodeVideo(video, BAG);
    env = {
      PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`,
      // A camera that films the bag's barcode; the permission comes from the host, not a flag.
      QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --use-fake-device-for-media-stream --use-file-for-fake-video-capture=${video}`,
    };
    app = await launchApp({ home, env });
    await signIn(app);
    await waitForBadge(app, UP_TO_DATE, 60_000);
    await openTill(app);
    await waitFor(async () => (await currentShop(app)) !== '', 20_000, 'a shop');
    // The scans below are timed key by key: they start once the grid and its images are drawn.
    await waitFor(() => gridFilled(app), 30_000, 'the grid');
    await new Promise((r) => setTimeout(r, 1_500));
  });
  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
    if (videoDir) rmSync(videoDir, { recursive: true, force: true });
  });

  it('opens in the first shop by name and offers every shop', async () => {
    expect(await currentShop(app)).toBe('Boutique Akwa');
    expect(await shopChoices(app)).toEqual(['Boutique Akwa', 'Boutique Bastos']);
  });

  it('adds a code typed at scanner speed without opening the payment, and nothing at typing speed', async () => {
    const code = variantBarcode(app, 'Jus de bissap 50 cl');
    expect(code).toMatch(/^\d{13}$/);
    await scan(app, code, 10);
    await waitForTillMessage(app, 'Jus de bissap 50 cl ajouté au panier.');
    expect(await cartLines(app)).toEqual(['Jus de bissap 50 cl']);
    expect(await openDialogs(app)).toEqual([]);

    await dismissMessage(app);
    await scan(app, code, 150);
    // Typed slowly the digits are no code, so their Enter is the cashier's: with a line in the
    // cart it opens the payment.
    await waitFor(
      async () => (await openDialogs(app)).includes('Montant payé par le client'),
      5_000,
      'the payment dialog',
    );
    expect(await tillMessage(app)).toBe('');
    expect(await cartLines(app)).toEqual(['Jus de bissap 50 cl']);
    await app.page.keyboard.press('Escape');
    await waitFor(async () => (await openDialogs(app)).length === 0, 5_000, 'the dialog to close');
  });

  it.each([
    [BAG, 'Sac de course réutilisable ajouté au panier.'],
    // Only its variants are rows: the product's own barcode finds nothing.
    [COFFEE_PRODUCT, `Aucun produit trouvé pour le code ${COFFEE_PRODUCT}.`],
    ['9999999999994', 'Aucun produit trouvé pour le code 9999999999994.'],
  ])('answers the scan of %s', async (code, message) => {
    await dismissMessage(app);
    await scan(app, code, 10);
    await waitForTillMessage(app, message);
  });

  it('shows the refusal of a scan beyond the stock, never that it was added', async () => {
    await dismissMessage(app);
    // A plain row of this shop with a little stock, the only one with its barcode.
    const [code, stock] = sql(
      app,
      `SELECT v.barcode, CAST(v.stock_quantity AS INTEGER)
       FROM product_variants v JOIN products p ON p.id = v.product_id
       JOIN shops s ON s.name = 'Boutique Akwa'
       WHERE v.follow_stock = 1 AND v.stock_quantity IN (1, 2, 3) AND v._deleted = 0
         AND p._deleted = 0 AND p.is_active = 1 AND coalesce(p.menus, '') IN ('', '[]')
         AND coalesce(p.type, '') != 'services' AND p.title != 'Jus de bissap 50 cl'
         AND (p.shop_id = s.id OR EXISTS (SELECT 1 FROM product_shops ps
                                          WHERE ps.product_id = p.id AND ps.shop_id = s.id))
         AND v.barcode != '' AND NOT EXISTS (SELECT 1 FROM product_variants o
                                             WHERE o.barcode = v.barcode AND o.id != v.id)
       ORDER BY v.id LIMIT 1`,
    ).split('|');
    expect(code).toMatch(/^\d+$/);
    for (let i = 0; i < Number(stock); i++) {
      await scan(app, code, 10);
      await waitFor(
        async () => (await tillMessage(app)).endsWith(' ajouté au panier.'),
        10_000,
        'the add',
      );
      await dismissMessage(app);
    }
    await scan(app, code, 10);
    await waitForTillMessage(app, 'Quantité maximale en stock atteinte.');
    // Long enough for a later message of the same scan to have replaced it.
    await new Promise((r) => setTimeout(r, 500));
    expect(await tillMessage(app)).toBe('Quantité maximale en stock atteinte.');
  });

  it('adds the product the camera films', async () => {
    await dismissMessage(app);
    const before = await cartLines(app);
    await (await app.page.waitForSelector('xpath/.//button[normalize-space()="Scanner"]'))!.click();
    await app.page.waitForSelector('xpath/.//h2[normalize-space()="Scanner un code-barres"]');
    await waitForTillMessage(app, 'Sac de course réutilisable ajouté au panier.', 30_000);
    await waitFor(async () => (await openDialogs(app)).length === 0, 5_000, 'the dialog to close');
    expect(await cartLines(app)).toEqual(before);
  });

  it('never takes keys typed in the search field for a scan; F1 puts the focus there', async () => {
    await dismissMessage(app);
    const before = await cartLines(app);
    await app.page.keyboard.press('F1');
    const focused = await app.page.evaluate(() =>
      document.activeElement?.getAttribute('placeholder'),
    );
    expect(focused).toBe('Rechercher un produit, SKU ou code-barres');
    await app.page.keyboard.type(BAG, { delay: 10 });
    await app.page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 500));
    expect(await cartLines(app)).toEqual(before);
    expect(await tillMessage(app)).toBe('');
    await app.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  });

  it('keeps the cart of its shop across a restart', async () => {
    const before = await cartLines(app);
    expect(before.length).toBeGreaterThan(0);
    // Past the autosave's delay.
    await new Promise((r) => setTimeout(r, 500));
    await app.stop();
    app = await launchApp({ home, env });
    await openTill(app);
    await waitFor(async () => (await cartLines(app)).length > 0, 20_000, 'the saved cart');
    expect(await cartLines(app)).toEqual(before);
    expect(await currentShop(app)).toBe('Boutique Akwa');
  });

  it('locks the shop while the cart has lines', async () => {
    const disabled = await app.page.$eval(
      'button[aria-label="Choisir une boutique"]',
      (b) => (b as HTMLButtonElement).disabled,
    );
    expect(disabled).toBe(true);
  });

  it('looks right at 1280×800 and 1920×1080', async () => {
    mkdirSync('/tmp/screens', { recursive: true });
    for (const [width, height] of [
      [1280, 800],
      [1920, 1080],
    ]) {
      await app.page.setViewport({ width, height });
      await new Promise((r) => setTimeout(r, 300));
      await app.page.screenshot({
        path: `/tmp/screens/till-${width}x${height}.png`,
      });
    }
    await app.page.setViewport(null);
  });
});
