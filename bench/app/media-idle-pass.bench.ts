// A product media pass with nothing to do, at 20,000 and 100,000 products: the whole pass (the job
// query, the missing-file check over every cached path, answered here by stat on real files as
// the host does, and the stale-file query), and the pass as the application runs it after a sync
// that brought no products once a pass found nothing to do (nothing, then), and the look for
// missing files such a pass still makes every ten minutes. The pass is the UI's own code on the
// real migrations (better-sqlite3 standing in for the host's SQL facility).
//   cd e2e && npx tsx ../bench/app/media-idle-pass.bench.ts
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DESKTOP_DB_URL, LocalDatabase } from '../../ui/src/data';
import { createSqlTwin } from '../../ui/src/data/testing/sqlTwin';
import { installBridge } from '../../ui/src/lib/bridge';
import { syncProductMedia } from '../../ui/src/media/productMedia';
import { createProductMediaPass, MISSING_FILES_EVERY_MS } from '../../ui/src/media/mediaPass';
import { atScale } from './scale';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

async function idlePass(
  products: number,
): Promise<{ whole: number; afterSync: number; missingLook: number }> {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'orbeka-media-idle-'));
  const twin = createSqlTwin();
  try {
    mkdirSync(path.join(folder, 'products'));
    let downloads = 0;
    twin.bridge.handle('missing_cached_media', (args) =>
      (args.paths as string[]).filter((p) => {
        try {
          return !statSync(p).isFile();
        } catch {
          return true;
        }
      }),
    );
    twin.bridge.handle('cache_remote_media', () => {
      downloads++;
      throw 'nothing should be fetched';
    });
    twin.bridge.handle('remove_cached_media', () => null);
    installBridge(twin.bridge);

    const product = twin.db.prepare(
      `INSERT INTO products (id, shop_id, image_url, image_version, _deleted) VALUES (?, 's', ?, '1', 0)`,
    );
    const cached = twin.db.prepare(
      `INSERT INTO media_cache (source_url, remote_version, local_path, mime_type, byte_size,
                                status, updated_at, last_accessed_at)
       VALUES (?, '1', ?, 'image/png', 4, 'ready', 0, 0)`,
    );
    twin.db.transaction(() => {
      for (let i = 0; i < products; i++) {
        const url = `https://cdn.test/p/${i}.png`;
        const file = path.join(folder, 'products', `${i}.png`);
        writeFileSync(file, 'png!');
        product.run(`p${i}`, url);
        cached.run(url, file);
      }
    })();

    const database = await LocalDatabase.load(DESKTOP_DB_URL);
    const runs: number[] = [];
    for (let r = 0; r < 3; r++) {
      const t = performance.now();
      await syncProductMedia(database, { apiUrl: 'https://api.test' });
      runs.push(performance.now() - t);
    }
    let clock = 0;
    const afterSync = createProductMediaPass('https://api.test', () => clock);
    await afterSync(database, true);
    const quiet: number[] = [];
    for (let r = 0; r < 3; r++) {
      const t = performance.now();
      await afterSync(database, false);
      quiet.push(performance.now() - t);
    }
    // The look for missing files that such a pass still makes now and then.
    clock += MISSING_FILES_EVERY_MS;
    const t = performance.now();
    await afterSync(database, false);
    const missingLook = performance.now() - t;
    if (downloads > 0) throw new Error(`an idle pass fetched ${downloads} images`);
    const middle = (list: number[]) => [...list].sort((a, b) => a - b)[1];
    return { whole: middle(runs), afterSync: middle(quiet), missingLook };
  } finally {
    twin.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

async function main() {
  for (const products of atScale([20_000, 100_000], [2_000])) {
    const { whole, afterSync, missingLook } = await idlePass(products);
    figure(`media_idle_pass_${products}_products`, whole, 'ms');
    figure(`media_idle_pass_after_sync_${products}_products`, afterSync, 'ms');
    figure(`media_missing_files_look_${products}_products`, missingLook, 'ms');
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
