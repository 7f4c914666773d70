// Customers at the till with 50,000 of them, through the real application: the picker's local
// search per keystroke (from the key to the list showing that text's matches, the store's read
// over the bridge included), a keystroke to the platform's search results, the till's
// reference-data reload that follows every sync, and the picker's first read when it opens.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/customers.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import type { HTTPRequest } from 'puppeteer-core';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { attachProbe, launchApp } from '../../e2e/harness';
import { FAKE_BROWSER_DIR } from '../../e2e/paths';
import { pageBridge } from './pageBridge';
import { atScale } from './scale';
import { startSimulator } from '../../e2e/simulator';
import { LocalDatabase } from '../../ui/src/data/localDatabase';
import { installBridge } from '../../ui/src/lib/bridge';
import { findCustomers } from '../../ui/src/pos/customers/customerSearch';
import { loadReferenceData } from '../../ui/src/pos/till/referenceData';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const CUSTOMERS = atScale(50_000, 2_000);
const stats = (samples: number[]) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
};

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

      // The till's reference reload and the picker's first read, through the application's
      // SQL bridge (the till's own code builds the statements).
      await attachProbe(app.page);
      const through = pageBridge(app);
      installBridge(through.bridge);
      const db = await LocalDatabase.load('sqlite:orbeka.db');
      const reloads: number[] = [];
      const opens: number[] = [];
      let rows = 0;
      for (let i = 0; i < 10; i++) {
        reloads.push(await through.time(() => loadReferenceData(db, 'cmp_1')));
        opens.push(
          await through.time(async () => {
            rows = (await findCustomers(db, 'cmp_1', '')).length;
          }),
        );
      }
      figure('reference_reload_median', stats(reloads).median, 'ms');
      figure('reference_reload_p95', stats(reloads).p95, 'ms');
      figure('picker_open_rows', rows, 'rows');
      figure('picker_open_read_median', stats(opens).median, 'ms');

      // Local search: from each keystroke to the list showing that text's matches, timed in the
      // page (the list names the text it answers).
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
          const list = document.querySelector<HTMLElement>('ul[aria-label="Clients"]')!;
          const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
          const answered = (text: string) =>
            new Promise<void>((resolve, reject) => {
              if (list.dataset.query === text) return resolve();
              const timer = setTimeout(() => {
                observer.disconnect();
                reject(new Error(`no answer for ${JSON.stringify(text)}`));
              }, 10_000);
              const observer = new MutationObserver(() => {
                if (list.dataset.query !== text) return;
                observer.disconnect();
                clearTimeout(timer);
                resolve();
              });
              observer.observe(list, {
                attributes: true,
                attributeFilter: ['data-query'],
              });
            });
          const type = async (text: string) => {
            const t0 = performance.now();
            setValue.call(input, text);
            input.dispatchEvent(new Event('input', { bubbles: true }));
            await answered(text.trim());
            return performance.now() - t0;
          };
          const samples: [string, number][] = [];
          for (const word of words) {
            for (let i = 1; i <= word.length; i++) {
              samples.push([word.slice(0, i), await type(word.slice(0, i))]);
              await frame();
            }
            samples.push(['', await type('')]);
            await frame();
          }
          return samples;
        },
        ['a', 'zz', 'qwxz', '06', 'client 4999', '@'],
      );
      const local = stats(perKey.map(([, ms]) => ms));
      const slowest = [...perKey].sort((a, b) => b[1] - a[1]).slice(0, 3);
      console.log(
        `slowest keystrokes: ${slowest.map(([t, ms]) => `${JSON.stringify(t)} ${ms.toFixed(1)} ms`).join(', ')}`,
      );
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
