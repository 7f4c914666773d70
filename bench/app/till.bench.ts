// The till through the real application at 20,000 and 100,000 products (3 variants each):
// scan-to-line (the wedge's Enter to the cart line on screen), till ready after a restart
// (launch to a filled grid), and the active-cart save (the autosave's statement through the
// bridge). Starts its own simulator at the platform address the build was made for:
//   cd e2e && npx tsx ../bench/app/till.bench.ts            (TILL_BENCH_SIZES=2000 for a quick run)
// Prints "name: value unit" lines; no thresholds are checked here.
import { execFileSync, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { gridFilled, openTill, scan, signIn, waitForBadge } from '../../e2e/driver';
import { attachProbe, launchApp, newHome, waitFor, type RunningApp } from '../../e2e/harness';
import { FAKE_BROWSER_DIR, PLATFORM_URL, SIMULATOR } from '../../e2e/paths';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
const sizes = (process.env.TILL_BENCH_SIZES ?? '20000,100000').split(',').map(Number);

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

// From the Enter of a scan to the new line's button in the cart, timed inside the page.
async function scanToLine(app: RunningApp, code: string, title: string): Promise<number> {
  // tsx names the functions it compiles through a helper that only exists in Node.
  await app.page.evaluate('globalThis.__name ??= (f) => f');
  const waiting = app.page.evaluate(
    (label) =>
      new Promise<number>((resolve) => {
        let enterAt = 0;
        const onEnter = (e: KeyboardEvent) => {
          if (e.key === 'Enter') enterAt = performance.now();
        };
        window.addEventListener('keydown', onEnter, true);
        const look = () => {
          if (enterAt && document.querySelector(`button[aria-label="Augmenter ${label}"]`)) {
            window.removeEventListener('keydown', onEnter, true);
            resolve(performance.now() - enterAt);
          } else requestAnimationFrame(look);
        };
        look();
      }),
    title,
  );
  await scan(app, code, 10);
  return waiting;
}

async function run(products: number) {
  const sim = spawn(
    SIMULATOR,
    [
      '--port',
      new URL(PLATFORM_URL).port,
      '--auto-approve',
      '--quiet',
      '--products',
      String(products),
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const home = newHome();
  let app: RunningApp | null = null;
  try {
    let seen = '';
    sim.stdout!.on('data', (d) => (seen += d));
    await waitFor(() => seen.includes('listening on'), 300_000, 'the simulator');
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
       ORDER BY p.id LIMIT 15`,
    )
      .split('\n')
      .map((line) => line.split('|'));
    const scans: number[] = [];
    for (const [code, title] of rows) scans.push(await scanToLine(app, code, title));
    figure(`till_scan_to_line_${products}_p50`, percentile(scans, 50), 'ms');
    figure(`till_scan_to_line_${products}_p95`, percentile(scans, 95), 'ms');

    const probe = await attachProbe(app.page);
    const { payload: key } = await probe('sql|load', { db: 'sqlite:orbeka.db' });
    const cart = sql(app, "SELECT cart_json FROM pos_drafts WHERE id LIKE 'active:%' LIMIT 1");
    const saves: number[] = [];
    for (let i = 0; i < 30; i++) {
      const t = performance.now();
      const answer = await probe('sql|execute', {
        db: key,
        query:
          'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?) ' +
          'ON CONFLICT(id) DO UPDATE SET cart_json = excluded.cart_json, saved_at = excluded.saved_at',
        values: ['active:bench:bench', 'bench', 'bench', cart, Date.now()],
      });
      if (!answer.ok) throw new Error(String(answer.payload));
      saves.push(performance.now() - t);
    }
    figure(`till_active_cart_save_${products}_p50`, percentile(saves, 50), 'ms');
    figure(`till_active_cart_save_${products}_p95`, percentile(saves, 95), 'ms');

    await app.stop();
    const t0 = Date.now();
    app = await launchApp({ home, env });
    await openTill(app);
    await waitFor(() => gridFilled(app!), 60_000, 'the grid after a restart');
    figure(`till_ready_after_restart_${products}`, (Date.now() - t0) / 1000, 's');
  } finally {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
    const exited = new Promise((r) => sim.once('exit', r));
    sim.kill('SIGTERM');
    await exited;
  }
}

async function main() {
  for (const products of sizes) await run(products);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
