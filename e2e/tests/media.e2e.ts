import { execFileSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { assetUrl, badge, imageLoads, pressSync, signIn, waitForBadge } from '../driver';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { control, freshPlatform } from '../platform';

const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
const UP_TO_DATE = /^À jour/;

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// Live products and variants whose image has no ready file yet.
function waitingImages(app: RunningApp): number {
  return Number(
    sql(
      app,
      `SELECT count(*) FROM (
         SELECT image_url FROM products WHERE _deleted = 0 AND image_url <> ''
         UNION SELECT image_url FROM product_variants WHERE _deleted = 0 AND image_url <> ''
       ) AS wanted
       WHERE NOT EXISTS (SELECT 1 FROM media_cache m
                         WHERE m.source_url = wanted.image_url AND m.status = 'ready')`,
    ),
  );
}

// A tick already running when something changes ends as it began: press again if so.
async function syncUntil(app: RunningApp, reached: () => boolean) {
  for (let attempt = 1; ; attempt++) {
    await pressSync(app);
    try {
      return await waitFor(
        async () => UP_TO_DATE.test(await badge(app)) && reached(),
        10_000,
        'the change',
      );
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

describe('product images follow the catalogue', () => {
  let app: RunningApp;

  beforeAll(async () => {
    await freshPlatform('usr_1');
    app = await launchApp({ env });
    await signIn(app);
    await waitForBadge(app, UP_TO_DATE, 30_000);
  });
  afterAll(() => app?.stop());

  it('keeps a ready file under the media folder for every product image after the first sync', async () => {
    await waitFor(() => waitingImages(app) === 0, 60_000, 'every image cached');
    const paths = sql(app, "SELECT local_path FROM media_cache WHERE status = 'ready'").split('\n');
    expect(paths.length).toBeGreaterThan(0);
    for (const file of paths) {
      expect(file.startsWith(app.mediaDir)).toBe(true);
      expect(existsSync(file)).toBe(true);
    }
  });

  it('falls back to the full image when the thumbnail is broken', () => {
    const broken = sql(
      app,
      `SELECT m.local_path FROM products p JOIN media_cache m ON m.source_url = p.image_url
       WHERE p._deleted = 0 AND p.image_url LIKE '%thumb.png' AND m.status = 'ready'
         AND m.mime_type LIKE 'image/jpeg%' LIMIT 1`,
    );
    expect(broken).not.toBe('');
  });

  it('brings the new file of a bumped image at the next sync', async () => {
    const id = sql(
      app,
      "SELECT id FROM products WHERE _deleted = 0 AND image_url <> '' ORDER BY id LIMIT 1",
    );
    const version = () =>
      sql(
        app,
        `SELECT m.remote_version FROM products p JOIN media_cache m ON m.source_url = p.image_url WHERE p.id = '${id}'`,
      );
    const before = version();
    await control('POST', 'mutate', {
      company_id: 'cmp_1',
      entity: 'products',
      op: 'update',
      id,
      bump_image: true,
    });
    await syncUntil(app, () => version() !== before && waitingImages(app) === 0);
  });

  it('downloads again a file deleted by hand', async () => {
    const file = sql(
      app,
      "SELECT local_path FROM media_cache WHERE status = 'ready' ORDER BY source_url LIMIT 1",
    );
    rmSync(file);
    await syncUntil(app, () => existsSync(file));
  });

  it('shows a cached image in the page through the asset scheme', async () => {
    const file = sql(
      app,
      "SELECT local_path FROM media_cache WHERE status = 'ready' ORDER BY source_url LIMIT 1",
    );
    const loads = await imageLoads(app.page, assetUrl(file));
    expect(loads).toBe(true);
  });
});
