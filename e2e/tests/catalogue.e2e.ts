import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { gridFilled, openTill, signIn, waitForBadge } from '../driver';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';

function sql(app: RunningApp, query: string): string[] {
  const out = execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
  return out === '' ? [] : out.split('\n');
}

// The titles of the tiles drawn (the grid draws only what is visible).
const tileTitles = (app: RunningApp) =>
  app.page.evaluate(() =>
    Array.from(document.querySelectorAll('main button[data-tile-index] .line-clamp-2')).map(
      (s) => s.textContent ?? '',
    ),
  );

const paneText = (app: RunningApp) =>
  app.page.evaluate(() => document.querySelector('main section')?.textContent ?? '');

async function search(app: RunningApp, text: string) {
  const field = await app.page.waitForSelector(
    'input[placeholder="Rechercher un produit, SKU ou code-barres"]',
  );
  await field!.click({ count: 3 });
  await app.page.keyboard.press('Backspace');
  if (text !== '') await field!.type(text);
}

describe('the catalogue', () => {
  let app: RunningApp;

  beforeAll(async () => {
    await freshPlatform('usr_1');
    app = await launchApp({ env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    await signIn(app);
    await waitForBadge(app, /^À jour/, 60_000);
    await openTill(app);
    await waitFor(() => gridFilled(app), 30_000, 'the grid');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('shows the cached images on the tiles', async () => {
    // The images come into the cache after the sync; the grid reloads when they do.
    await waitFor(
      () =>
        app.page.evaluate(() =>
          Array.from(document.querySelectorAll<HTMLImageElement>('main button img')).some(
            (img) => img.src.startsWith('asset://') && img.complete && img.naturalWidth > 0,
          ),
        ),
      60_000,
      'a tile with its cached image',
    );
  });

  it('narrows the tiles to a search, says when nothing matches, and comes back', async () => {
    const all = await tileTitles(app);
    await search(app, 'SAVON');
    await waitFor(
      async () => {
        const titles = await tileTitles(app);
        return titles.length > 0 && titles.every((t) => /savon/i.test(t));
      },
      10_000,
      'only soaps',
    );
    await search(app, 'introuvable zz');
    await waitFor(
      async () => (await paneText(app)).includes('Aucun produit ne correspond à la recherche.'),
      10_000,
      'the empty search text',
    );
    await (await app.page.$('button[aria-label="Effacer la recherche"]'))!.click();
    await waitFor(
      async () => JSON.stringify(await tileTitles(app)) === JSON.stringify(all),
      10_000,
      'the whole grid again',
    );
  });

  it('keeps a collection chip to the products of that collection and its children', async () => {
    const chip = await app.page.waitForSelector(
      'xpath/.//main//button[@aria-pressed="false"][normalize-space(text())="Alimentation"]',
    );
    await chip!.click();
    const [shop] = sql(app, `SELECT id FROM shops WHERE name = 'Boutique Akwa'`);
    const expected = sql(
      app,
      `SELECT DISTINCT p.title FROM products p JOIN product_collections pc ON pc.product_id = p.id
       JOIN collections c ON c.id = pc.collection_id
       WHERE (c.title = 'Alimentation' OR c.parent_collection_id IN
              (SELECT id FROM collections WHERE title = 'Alimentation'))
         AND p._deleted = 0 AND p.is_active = 1
         AND (p.shop_id = '${shop}' OR EXISTS (SELECT 1 FROM product_shops ps
              WHERE ps.product_id = p.id AND ps.shop_id = '${shop}'))`,
    );
    expect(expected.length).toBeGreaterThan(0);
    const inCollection = (title: string) =>
      expected.some((p) => title === p || title.startsWith(`${p} - `));
    await waitFor(
      async () => {
        const titles = await tileTitles(app);
        return titles.length > 0 && titles.every(inCollection);
      },
      10_000,
      'the collection’s tiles only',
    );
    await (await app.page.waitForSelector(
      'xpath/.//main//button[normalize-space()="Tous les produits"]',
    ))!.click();
    await waitFor(
      async () => !(await tileTitles(app)).every(inCollection),
      10_000,
      'every product again',
    );
  });
});
