// The till through the real application at 20,000 and 100,000 products (3 variants each):
// scan-to-line (the wedge's Enter to the cart line on screen), till ready after a restart
// (launch to a filled grid), and the active-cart save (the autosave's statement through the
// bridge). Starts its own simulator at the platform address the build was made for:
//   cd e2e && npx tsx ../bench/app/till.bench.ts            (TILL_BENCH_SIZES=2000 for a quick run)
// Prints "name: value unit" lines; no thresholds are checked here.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { gridFilled, openTill, signIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { attachProbe, launchApp, newHome, waitFor, type RunningApp } from '../../e2e/harness';
import { FAKE_BROWSER_DIR } from '../../e2e/paths';
import { atScale } from './scale';
import { untilSteady } from './steady';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
const sizes = (process.env.TILL_BENCH_SIZES ?? atScale('20000,100000', '2000')).split(',').map(Number);

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// From the Enter of a scan to the new line's button in the cart, timed inside the page. The
// keys are typed here rather than by the driver's scan, and the Enter is timed as it is
// dispatched: the wedge listens on the window in the capture phase and stops a scan's Enter
// there, so no listener of ours would ever see that key.
async function scanToLine(app: RunningApp, code: string, title: string): Promise<number> {
  // tsx names the functions it compiles through a helper that only exists in Node.
  await app.page.evaluate('globalThis.__name ??= (f) => f');
  const ms = await app.page.evaluate(
    (code, label, msPerKey, limitMs) =>
      new Promise<number>((resolve) => {
        (document.activeElement as HTMLElement | null)?.blur();
        const type = (key: string) => {
          const init = { key, bubbles: true, cancelable: true };
          document.body.dispatchEvent(new KeyboardEvent('keydown', init));
          document.body.dispatchEvent(new KeyboardEvent('keyup', init));
        };
        code.split('').forEach((key, i) => {
          const until = Date.now() + (i > 0 ? msPerKey : 0);
          while (Date.now() < until) {
            // a scanner's keys arrive queued, spaced by the scanner alone
          }
          type(key);
        });
        const until = Date.now() + msPerKey;
        while (Date.now() < until) {
          // the last gap, before the Enter
        }
        const enterAt = performance.now();
        type('Enter');
        const look = () => {
          const elapsed = performance.now() - enterAt;
          const wanted = `Augmenter ${label}`;
          const lines = document.querySelectorAll('button[aria-label^="Augmenter "]');
          if (Array.from(lines).some((b) => b.getAttribute('aria-label') === wanted))
            resolve(elapsed);
          else if (elapsed > limitMs) resolve(-1);
          else requestAnimationFrame(look);
        };
        look();
      }),
    code,
    title,
    10,
    60_000,
  );
  if (ms < 0) {
    const message = await app.page.evaluate(
      () => document.querySelector('[data-testid="till-message"] span')?.textContent ?? '',
    );
    throw new Error(`no cart line "${title}" after scanning ${code} (message bar: "${message}")`);
  }
  return ms;
}

// Until the search index is built and has caught up, and the media cache has stopped changing
// for 3 s.
function waitForQuiet(app: RunningApp) {
  return untilSteady(
    () =>
      sql(
        app,
        `SELECT ((SELECT count(*) FROM catalogue_search_pending) +
                 (1 - (SELECT built FROM catalogue_search_state))) || ':' ||
                (SELECT count(*) FROM media_cache) || ':' ||
                (SELECT count(*) FROM media_cache WHERE status = 'ready')`,
      ),
    'the background work after the sync',
    (state) => state.startsWith('0:'),
  );
}

async function run(products: number) {
  const sim = await startSimulator(['--quiet', '--products', String(products)]);
  const home = newHome();
  let app: RunningApp | null = null;
  try {
    app = await launchApp({ home, env });
    await signIn(app);
    await waitForBadge(app, /^À jour/, 3_600_000);
    await openTill(app);
    await waitFor(() => gridFilled(app!), 60_000, 'the grid');

    // Generated products sold in the first shop, one scan each, none in the cart before.
    const rows = sql(
      app,
      `SELECT v.barcode, p.title || CASE WHEN v.title = 'Default Title' THEN '' ELSE ' - ' || v.title END
       FROM product_variants v JOIN products p ON p.id = v.product_id
       WHERE p.title LIKE '% n° %' AND v.barcode IS NOT NULL AND v.follow_stock = 1
         AND v.stock_quantity > 0 AND p.shop_id = (SELECT id FROM shops ORDER BY name LIMIT 1)
       ORDER BY p.id LIMIT 30`,
    )
      .split('\n')
      .map((line) => line.split('|'));
    const probe = await attachProbe(app.page);
    const { payload: key } = await probe('sql|load', { db: 'sqlite:orbeka.db' });

    const measure = async (phase: string, scanned: string[][]) => {
      const scans: number[] = [];
      for (const [code, title] of scanned) scans.push(await scanToLine(app!, code, title));
      figure(`till_scan_to_line_${products}_${phase}_p50`, percentile(scans, 50), 'ms');
      figure(`till_scan_to_line_${products}_${phase}_p95`, percentile(scans, 95), 'ms');
      figure(`till_scan_to_line_${products}_${phase}_max`, Math.max(...scans), 'ms');
      // Past the autosave's delay, so the stored cart holds the lines just scanned.
      await new Promise((r) => setTimeout(r, 500));
      const cart = sql(
        app!,
        "SELECT cart_json FROM pos_drafts WHERE id LIKE 'active:%' AND id <> 'active:bench:bench' LIMIT 1",
      );
      // Each save is timed inside the page, from invoke to settled: the debugging protocol's hop
      // to reach the page is not the till's.
      const saves = await app!.page.evaluate(
        (key, cart, runs) =>
          (async () => {
            const bridge = (window as unknown as Record<string, any>).__probe;
            const save = (i: number) =>
              new Promise<number>((resolve, reject) => {
                const id = `bench-save:${i}`;
                const started = performance.now();
                const done = (callId: string, ok: boolean, payload: string) => {
                  if (callId !== id) return;
                  bridge.settled.disconnect(done);
                  if (ok) resolve(performance.now() - started);
                  else reject(new Error(payload));
                };
                bridge.settled.connect(done);
                bridge.invoke(
                  id,
                  'sql|execute',
                  JSON.stringify({
                    db: key,
                    query:
                      'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?) ' +
                      'ON CONFLICT(id) DO UPDATE SET cart_json = excluded.cart_json, saved_at = excluded.saved_at',
                    values: ['active:bench:bench', 'bench', 'bench', cart, Date.now()],
                  }),
                );
              });
            const times: number[] = [];
            for (let i = 0; i < runs; i++) times.push(await save(i));
            return times;
          })(),
        key as string,
        cart,
        30,
      );
      figure(`till_active_cart_save_${products}_${phase}_p50`, percentile(saves, 50), 'ms');
      figure(`till_active_cart_save_${products}_${phase}_p95`, percentile(saves, 95), 'ms');
    };

    // Right after the first sync the till is already in use while the search index catches up
    // with the pulled rows and the images download: what a cashier meets in the first minutes.
    await measure('after_first_sync', rows.slice(0, 15));
    const t = Date.now();
    await waitForQuiet(app);
    figure(`till_background_catch_up_${products}`, (Date.now() - t) / 1000, 's');
    await measure('settled', rows.slice(15));

    await app.stop();
    const t0 = Date.now();
    app = await launchApp({ home, env });
    await waitForPath(app, '/dashboard');
    await app.page.waitForSelector('xpath/.//a[normalize-space()="Point de vente"]');
    const atDashboard = Date.now();
    // The launch up to the dashboard, in the page's own timeline: the engine and the process up
    // to the UI's first request, then the bundle, then the application's own start.
    const timeline = (await app.page.evaluate(`(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return { origin: performance.timeOrigin, loaded: nav ? nav.domContentLoadedEventEnd : 0,
               paint: paint ? paint.startTime : 0 };
    })()`)) as { origin: number; loaded: number; paint: number };
    // From the click on the till's link to its screen and to the first tile, timed in the page.
    await app.page.evaluate('globalThis.__name ??= (f) => f');
    const inPage = await app.page.evaluate(
      () =>
        new Promise<{ screen: number; grid: number }>((resolve, reject) => {
          const link = Array.from(document.querySelectorAll('a')).find(
            (a) => a.textContent?.trim() === 'Point de vente',
          );
          if (!link) return reject(new Error('no link to the till'));
          const t = performance.now();
          let screen = 0;
          const look = () => {
            const now = performance.now() - t;
            if (!screen && document.querySelector('[data-testid="till"]')) screen = now;
            if (document.querySelector('button[data-tile-index]')) resolve({ screen, grid: now });
            else if (now > 60_000) reject(new Error('no tile after 60 s'));
            else requestAnimationFrame(look);
          };
          link.click();
          look();
        }),
    );
    const ready = Date.now();
    figure(`till_ready_after_restart_${products}`, (ready - t0) / 1000, 's');
    // Where that time goes: the process and its web engine up to the dashboard, then the till.
    figure(`till_restart_launch_to_dashboard_${products}`, (atDashboard - t0) / 1000, 's');
    figure(`till_restart_launch_to_ui_request_${products}`, timeline.origin - t0, 'ms');
    figure(`till_restart_ui_request_to_script_run_${products}`, timeline.loaded, 'ms');
    figure(`till_restart_ui_request_to_first_paint_${products}`, timeline.paint, 'ms');
    figure(
      `till_restart_ui_request_to_dashboard_${products}`,
      atDashboard - timeline.origin,
      'ms',
    );
    figure(`till_restart_click_to_till_screen_${products}`, inPage.screen, 'ms');
    figure(`till_restart_click_to_first_tile_${products}`, inPage.grid, 'ms');
  } finally {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
    await sim.stop();
  }
}

async function main() {
  for (const products of sizes) await run(products);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
