// The first full pull of a large company through the real application: from pressing the
// sign-in button to the badge's first "À jour", beside direct SQLite's insert rate.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/first-pull.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pressSignIn, waitForBadge, waitForPath } from '../../e2e/driver';
import { launchApp, waitFor } from '../../e2e/harness';
import { BUILD, FAKE_BROWSER_DIR, PLATFORM_URL } from '../../e2e/paths';
import { mappedFileKb, memoryByProcess, printMemoryByRole } from './memory';
import { atScale } from './scale';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const DATA_SET = atScale(
  ["--products", "20000", "--customers", "5000", "--orders", "10000"],
  ["--products", "1000", "--customers", "200", "--orders", "500"],
);

function directInsertRate(): number | undefined {
  const bin = path.join(BUILD, "bench-sql-direct");
  if (!existsSync(bin)) return undefined;
  const out = execFileSync(bin, { encoding: "utf8" });
  const m = /^direct_page_1000_new_rows_rate: ([\d.]+)/m.exec(out);
  return m ? Number(m[1]) : undefined;
}

async function main() {
  const sim = await startSimulator(["--quiet", ...DATA_SET]);
  try {
    const counts = (await (await fetch(`${PLATFORM_URL}/__sim/counts`)).json())
      .cmp_1;

    const app = await launchApp({
      env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` },
    });
    try {
      await waitForPath(app, "/login", 30_000);
      // The page's own record of its requests places the pull's pages between the sign-in and
      // the end: the time before the first request is the sign-in's, the time after the last
      // answer is the last page's write and the search index's build.
      const pressedAt = await app.page.evaluate(() => {
        performance.setResourceTimingBufferSize(10_000);
        return performance.now();
      });
      const t0 = Date.now();
      await pressSignIn(app);
      await waitForBadge(app, /^À jour/, 600_000);
      const seconds = (Date.now() - t0) / 1000;
      const { requests, upToDateAt } = await app.page.evaluate(() => ({
        requests: performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/sync/changes"))
          .map((e) => [
            e.startTime,
            (e as PerformanceResourceTiming).responseEnd,
          ]),
        upToDateAt: performance.now(),
      }));
      // A figure for a pull that stored other rows than the platform holds would mean nothing:
      // every pulled table is counted in the store itself, and the rate is built from them.
      const sql = (query: string) =>
        Number(
          execFileSync(
            "sqlite3",
            [path.join(app.configDir, "orbeka.db"), query],
            {
              encoding: "utf8",
            },
          ),
        );
      // Link tables (order lines) have no deletion mark: all their rows count.
      const local = (table: string) =>
        sql(
          `SELECT count(*) FROM pragma_table_info('${table}') WHERE name = '_deleted'`,
        )
          ? sql(`SELECT count(*) FROM ${table} WHERE _deleted = 0`)
          : sql(`SELECT count(*) FROM ${table}`);
      const expected: [string, number][] = [
        ...Object.entries(counts.entities as Record<string, number>),
        ["product_variants", counts.variants],
        ["order_products", counts.order_lines],
      ];
      let storedRows = 0;
      for (const [table, count] of expected) {
        const stored = local(table);
        if (stored !== count)
          throw new Error(`${table}: ${stored} rows stored of ${count}`);
        storedRows += stored;
      }
      figure("first_pull_rows_stored", storedRows, "rows");
      figure("first_pull_sign_in_to_up_to_date", seconds, "s");
      figure("first_pull_rate", storedRows / seconds, "rows/s");
      if (requests.length > 0) {
        const firstSent = Math.min(...requests.map(([start]) => start));
        const lastAnswered = Math.max(...requests.map(([, end]) => end));
        figure("first_pull_pages_requested", requests.length, "count");
        figure(
          "first_pull_sign_in_to_first_page_request",
          (firstSent - pressedAt) / 1000,
          "s",
        );
        figure(
          "first_pull_first_request_to_last_answer",
          (lastAnswered - firstSent) / 1000,
          "s",
        );
        // An upper bound: the badge is read every 50 ms.
        figure(
          "first_pull_last_answer_to_up_to_date",
          (upToDateAt - lastAnswered) / 1000,
          "s",
        );
      }
      const direct = directInsertRate();
      if (direct) {
        // Not like with like: direct SQLite writes product rows in a loop, with no sign-in, no
        // HTTP and no JSON. It shows what the store alone could take.
        figure("direct_sql_product_insert_rate", direct, "rows/s");
        figure(
          "ratio_direct_inserts_over_whole_first_pull",
          direct / (storedRows / seconds),
          "x",
        );
      }

      // Memory as a shop uses it: signed in, synced, the back office in its frame.
      await waitFor(
        () => app.page.frames().some((f) => f.url().includes("shell=embedded")),
        30_000,
        "the back-office frame",
      );
      // Measured with the debugging client gone: while attached, its network panel keeps every
      // response body of the pull in the renderer (some 50 MB at full size), which no shop's
      // till carries. The renderer lets go of them between 3 and 10 s after the client leaves.
      await app.browser.disconnect();
      await new Promise((r) => setTimeout(r, 15_000));
      const processes = memoryByProcess(app.process.pid!);
      const total = (field: 'pssKb' | 'rssKb') => processes.reduce((s, p) => s + p[field], 0);
      figure('memory_pss_after_sync_with_frame', total('pssKb') / 1024, 'MB');
      figure('memory_rss_after_sync_with_frame', total('rssKb') / 1024, 'MB');
      figure('processes_after_sync_with_frame', processes.length, 'count');
      printMemoryByRole('memory', processes, figure);
      // The store's file as the host maps it for reads: page cache the system can take back at
      // any time, but counted in the host's figures.
      figure(
        'memory_pss_host_store_map',
        mappedFileKb(app.process.pid!, path.join(app.configDir, 'orbeka.db')) / 1024,
        'MB',
      );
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
