// Customers at the till with 50,000 of them, through the real application: the picker's local
// filter per keystroke, a keystroke to the platform's search results, and the customers' part
// of the reference-data reload that follows every sync.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/customers.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import type { HTTPRequest } from 'puppeteer-core';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { attachProbe, launchApp } from '../../e2e/harness';
import { FAKE_BROWSER_DIR } from '../../e2e/paths';
import { atScale } from './scale';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const CUSTOMERS = atScale(50_000, 2_000);
const stats = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
};

// The reference data's customer list, as the till reads it after each sync.
const CUSTOMERS_SQL = `SELECT id, name, first_name, last_name, email, phone FROM customers
  WHERE company_id = ? AND _deleted = 0
  ORDER BY COALESCE(name, company_name, last_name, first_name)`;

async function main() {
  const sim = await startSimulator(['--quiet', '--customers', String(CUSTOMERS)]);
  try {

    const app = await launchApp({
      env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` },
    });
    try {
      await waitForPath(app, '/login', 30_000);
      await pressSignIn(app);
      await waitForBadge(app, /^À jour/, 600_000);
      const link = await app.page.waitForSelector('xpath/.//a[normalize-space()="Point de vente"]');
      await link!.click();
      await waitForPath(app, '/pos');
      const picker = await app.page.waitForSelector('button[aria-label="Rechercher un client"]', {
        timeout: 60_000,
      });

      // Reference reload: the customers' query and its rows over the bridge, in the page.
      const probe = await attachProbe(app.page);
      const reloads: number[] = [];
      let rows = 0;
      for (let i = 0; i < 5; i++) {
        const t0 = Date.now();
        const answer = await probe('sql|select', {
          db: 'sqlite:orbeka.db',
          query: CUSTOMERS_SQL,
          values: ['cmp_1'],
        });
        reloads.push(Date.now() - t0);
        rows = (answer.payload as { rows: unknown[] }).rows.length;
      }
      figure('reference_customers_rows', rows, 'rows');
      figure('reference_customers_reload_median', stats(reloads).median, 'ms');

      // Local filter: each keystroke's synchronous render of the list, timed in the page.
      await picker!.click();
      const field = await app.page.waitForSelector('input[placeholder="Nom, téléphone ou e-mail"]');
      const perKey = await app.page.evaluate(
        async (words: string[]) => {
          const input = document.querySelector<HTMLInputElement>(
            'input[placeholder="Nom, téléphone ou e-mail"]',
          )!;
          const setValue = Object.getOwnPropertyDescriptor(
            HTMLInputElement.prototype,
            'value',
          )!.set!;
          const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
          const samples: number[] = [];
          for (const word of words) {
            for (let i = 1; i <= word.length; i++) {
              const t0 = performance.now();
              setValue.call(input, word.slice(0, i));
              input.dispatchEvent(new Event('input', { bubbles: true }));
              samples.push(performance.now() - t0);
              await frame();
            }
            setValue.call(input, '');
            input.dispatchEvent(new Event('input', { bubbles: true }));
            await frame();
          }
          return samples;
        },
        ['a', 'zz', 'qwxz', '06', 'client 4999', '@'],
      );
      const local = stats(perKey);
      figure('local_filter_per_keystroke_median', local.median, 'ms');
      figure('local_filter_per_keystroke_p95', local.p95, 'ms');
      figure('local_filter_per_keystroke_max', local.max, 'ms');
      figure('local_filter_goal', 16, 'ms');

      // Keystroke to remote results: from the last key to the search's answer in the page,
      // the 350 ms wait included; and the platform's round trip alone.
      const remote: number[] = [];
      const trips: number[] = [];
      for (const word of ['awa', 'mba', 'ngo', 'tch', 'mar']) {
        await field!.click({ count: 3 });
        await app.page.keyboard.press('Backspace');
        await new Promise((r) => setTimeout(r, 500));
        let sentAt = 0;
        const answered = new Promise<number>((resolve) => {
          const onRequest = (request: HTTPRequest) => {
            if (request.url().includes('/admin/customers')) sentAt = Date.now();
          };
          app.page.on('request', onRequest);
          app.page.on('requestfinished', function done(request: HTTPRequest) {
            if (!request.url().includes('/admin/customers')) return;
            app.page.off('request', onRequest);
            app.page.off('requestfinished', done);
            resolve(Date.now());
          });
        });
        await field!.type(word);
        const typedAt = Date.now();
        const doneAt = await answered;
        remote.push(doneAt - typedAt);
        trips.push(doneAt - sentAt);
      }
      figure('keystroke_to_remote_results_median', stats(remote).median, 'ms');
      figure('remote_search_round_trip_median', stats(trips).median, 'ms');
    } finally {
      await app.stop();
    }
  } finally {
    await sim.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
