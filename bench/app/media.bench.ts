// The first product media pass of a large company through the real application and host: from
// the first "À jour" to every product image stored, with four downloads at a time, beside
// fetching the same files with curl (four at a time) in the same run; and the host's memory
// while the pass runs, against its figure once the sync is over.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/media.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { launchApp, waitFor } from '../../e2e/harness';
import { FAKE_BROWSER_DIR, PLATFORM_URL } from '../../e2e/paths';
import { memoryKb } from './memory';
import { atScale } from './scale';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const PRODUCTS = atScale(20000, 300);

async function main() {
  const sim = await startSimulator(['--quiet', '--products', String(PRODUCTS)]);
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'orbeka-media-bench-'));
  try {

    const app = await launchApp({ env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    try {
      const sql = (query: string) =>
        execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
          encoding: 'utf8',
          maxBuffer: 64 << 20,
        }).trim();
      const wanted = () =>
        Number(
          sql(`SELECT count(*) FROM (
                 SELECT image_url FROM products WHERE _deleted = 0 AND image_url <> ''
                 UNION SELECT image_url FROM product_variants WHERE _deleted = 0 AND image_url <> '')`),
        );
      const ready = () => Number(sql("SELECT count(*) FROM media_cache WHERE status = 'ready'"));
      const settled = () => Number(sql('SELECT count(*) FROM media_cache'));
      const hostKb = () => memoryKb([app.process.pid!], 'Rss');
      // The host's resident memory split: its own heap (anonymous) and the pages of files it
      // maps (the store is read through a memory map), which the system may drop at will.
      const hostSplitKb = () => {
        const status = readFileSync(`/proc/${app.process.pid}/status`, 'utf8');
        const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
        return { anon: field('RssAnon'), file: field('RssFile') };
      };

      await waitForPath(app, '/login', 30_000);
      await pressSignIn(app);
      await waitForBadge(app, /^À jour/, 600_000);
      const passStarted = Date.now();
      const idleKb = hostKb();
      const idleSplit = hostSplitKb();
      const images = wanted();

      // Until every image has a row: each download ends as 'ready' or 'error'.
      let peakKb = idleKb;
      const peakSplit = { ...idleSplit };
      await waitFor(
        () => {
          peakKb = Math.max(peakKb, hostKb());
          const split = hostSplitKb();
          peakSplit.anon = Math.max(peakSplit.anon, split.anon);
          peakSplit.file = Math.max(peakSplit.file, split.file);
          return settled() >= images;
        },
        1_800_000,
        'the first media pass',
      );
      const seconds = (Date.now() - passStarted) / 1000;
      const stored = ready();
      if (stored === 0) throw new Error('the pass stored no image');
      figure('media_first_pass_images_wanted', images, 'images');
      figure('media_first_pass_images_stored', stored, 'images');
      figure('media_first_pass_seconds', seconds, 's');
      figure('media_first_pass_rate', stored / seconds, 'images/s');
      figure('host_rss_after_sync', idleKb / 1024, 'MB');
      figure('host_rss_peak_during_pass', peakKb / 1024, 'MB');
      figure('host_rss_growth_during_pass', (peakKb - idleKb) / 1024, 'MB');
      figure('host_rss_anon_growth_during_pass', (peakSplit.anon - idleSplit.anon) / 1024, 'MB');
      figure('host_rss_file_growth_during_pass', (peakSplit.file - idleSplit.file) / 1024, 'MB');

      // The same files fetched with curl, four at a time, into a scratch folder.
      const urls = sql(
        "SELECT source_url FROM media_cache WHERE status = 'ready' AND mime_type LIKE 'image/png%'",
      )
        .split('\n')
        .filter(Boolean)
        .map((u) => new URL(u.trim(), PLATFORM_URL).href);
      const list = path.join(scratch, 'urls.txt');
      writeFileSync(list, urls.join('\n') + '\n');
      const t0 = Date.now();
      execFileSync(
        'sh',
        ['-c', `cd "${scratch}" && xargs -P 4 -n 50 curl -s -f -O < "${list}"`],
        { stdio: 'inherit' },
      );
      const curlSeconds = (Date.now() - t0) / 1000;
      figure('curl_same_png_files', urls.length, 'images');
      figure('curl_rate_four_at_a_time', urls.length / curlSeconds, 'images/s');
      figure('ratio_curl_over_media_pass', urls.length / curlSeconds / (stored / seconds), 'x');
    } finally {
      await app.stop();
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await sim.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
