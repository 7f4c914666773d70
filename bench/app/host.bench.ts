// Figures for the host through the real web view: bridge round trip and throughput, cold start,
// memory, and the SQL facility beside direct SQLite measured in the same run.
// Run: scripts/bench (prints "name: value unit" lines; no thresholds are checked here).
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { attachProbe, launchApp } from '../../e2e/harness';
import { tileRows } from './tileRows';
import { BUILD } from '../../e2e/paths';
import { descendants, memoryKb } from './memory';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const COLUMNS = ['id', 'shop_id', 'title', 'description', 'price', 'currency', 'sku', 'barcode',
  'is_active', 'created_at', 'updated_at', '_server_updated_at', '_local_updated_at',
  '_sync_status', '_deleted', 'image_url', 'image_version', 'image_fallback_url', 'type', 'menus'];
const UPSERT =
  `INSERT INTO products (${COLUMNS.join(', ')}) VALUES (${COLUMNS.map(() => '?').join(', ')}) ` +
  `ON CONFLICT(id) DO UPDATE SET ${COLUMNS.filter((c) => c !== 'id').map((c) => `${c} = excluded.${c}`).join(', ')}`;

function productRow(n: number, now: number): unknown[] {
  const menus = n % 4 === 0
    ? '[{"id":"m1","name":"Taille","required":true,"min_choices":1,"max_choices":1,"options":[{"id":"o1","name":"Petit","price_adjustment":0},{"id":"o2","name":"Grand","price_adjustment":1.5}]}]'
    : null;
  return [`prod-${n}`, 'shop-1', `Produit ${n}`, `Description du produit numéro ${n}, assez longue pour ressembler à une vraie fiche.`,
    1500 + (n % 97) * 25, 'XAF', `SKU-${n}`, `${6000000000000 + n}`, 1, now, now, now, null, 'synced', 0,
    `https://images.example/p/${n}.jpg`, 1, `https://images.example/p/${n}-full.jpg`, 'product', menus];
}

// 500 rows shaped like the catalogue's tiles (its sixteen columns, real-looking values), kept in
// a table of their own so that a read costs only the bridge and the page's work on the answer.
const TILE_ROWS = `
  CREATE TABLE bench_tiles AS
  SELECT id, id AS product_id, 'var-' || id AS variant_id, 'cmp_1' AS company_id,
    title AS product_title, 'Taille unique' AS variant_title, description, price, sku, barcode,
    1 AS follow_stock, 12 AS stock_quantity, type AS product_type, menus, NULL AS service,
    '/root/.local/share/orbeka/media/' || hex(randomblob(32)) || '.jpg' AS local_path
  FROM products ORDER BY title LIMIT 500`;

async function main() {
  const direct = new Map<string, number>();
  const directBin = path.join(BUILD, 'bench-sql-direct');
  if (existsSync(directBin)) {
    for (const line of execFileSync(directBin, { encoding: 'utf8' }).split('\n')) {
      const m = /^([\w-]+): ([\d.]+) (.+)$/.exec(line);
      if (m) direct.set(m[1], Number(m[2]));
    }
  }

  const spawnedAt = Date.now();
  const app = await launchApp();
  try {
    await app.page.waitForSelector('#root > *');
    const paint = await app.page.evaluate(() => {
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      return { origin: performance.timeOrigin, fcp: fcp ? fcp.startTime : NaN };
    });
    figure('cold_start_to_first_paint', paint.origin + paint.fcp - spawnedAt, 'ms');
    figure('cold_start_to_page_attached', Date.now() - spawnedAt, 'ms');

    await new Promise((r) => setTimeout(r, 3500)); // let the UI settle (boot check, first queries)
    const pids = descendants(app.process.pid!);
    figure('memory_rss_host_and_web_engine', memoryKb(pids, 'Rss') / 1024, 'MB');
    figure('memory_pss_host_and_web_engine', memoryKb(pids, 'Pss') / 1024, 'MB');
    figure('processes', pids.length, 'count');

    const call = await attachProbe(app.page);
    await call('app|version');
    const bridge = await app.page.evaluate(async () => {
      const b = (window as unknown as Record<string, any>).__probe;
      // Ids of the bench's own, so that no answer to the UI's calls can settle a sample.
      let next = 1;
      const waiting = new Map<string, () => void>();
      b.settled.connect((id: string) => waiting.get(id)?.());
      const once = () =>
        new Promise<void>((resolve) => {
          const id = `bench:${next++}`;
          waiting.set(id, () => {
            waiting.delete(id);
            resolve();
          });
          b.invoke(id, 'app|version', '{}');
        });
      // The page's clock is coarsened to 100 µs: one call is timed as its share of a block of
      // 100 calls made one after the other.
      const samples: number[] = [];
      for (let block = 0; block < 40; block++) {
        const t = performance.now();
        for (let i = 0; i < 100; i++) await once();
        samples.push((performance.now() - t) / 100);
      }
      samples.sort((x, y) => x - y);
      const total = 20000;
      let started = 0;
      const t0 = performance.now();
      const lane = async () => {
        while (started < total) {
          started++;
          await once();
        }
      };
      await Promise.all(Array.from({ length: 32 }, lane));
      return { median: samples[20], p95: samples[38], rate: total / ((performance.now() - t0) / 1000) };
    });
    figure('bridge_round_trip_median', bridge.median * 1000, 'us');
    figure('bridge_round_trip_p95_of_blocks', bridge.p95 * 1000, 'us');
    figure('bridge_calls_32_in_flight', bridge.rate, 'calls/s');

    const now = 1760000000000;
    const sql = await app.page.evaluate(
      async (upsert, rows) => {
        const b = (window as unknown as Record<string, any>).__probe;
        let next = 1;
        const call = (name: string, args: unknown) =>
          new Promise<unknown>((resolve, reject) => {
            const id = `bench-sql:${next++}`;
            const done = (callId: string, ok: boolean, payload: string) => {
              if (callId !== id) return;
              b.settled.disconnect(done);
              if (ok) resolve(JSON.parse(payload));
              else reject(new Error(payload));
            };
            b.settled.connect(done);
            b.invoke(id, name, JSON.stringify(args));
          });
        const db = 'sqlite:orbeka.db';
        await call('sql|load', { db });
        const single = rows.slice(0, 300) as unknown[][];
        let t = performance.now();
        for (const values of single) await call('sql|execute', { db, query: upsert, values });
        const executeRate = single.length / ((performance.now() - t) / 1000);
        const pageMs: number[] = [];
        for (let p = 0; p < 10; p++) {
          const statements = (rows as unknown[][]).slice(0, 1000).map((r) => {
            const values = [...r];
            values[0] = `page-${p}-${values[0]}`;
            return { query: upsert, values };
          });
          t = performance.now();
          await call('sql|batch', { db, statements });
          pageMs.push(performance.now() - t);
        }
        pageMs.sort((x, y) => x - y);
        // The same pages as one statement text over 1,000 rows of values.
        const rowsMs: number[] = [];
        for (let p = 0; p < 10; p++) {
          const pageRows = (rows as unknown[][]).slice(0, 1000).map((r) => {
            const values = [...r];
            values[0] = `rows-${p}-${values[0]}`;
            return values;
          });
          t = performance.now();
          await call('sql|batch', { db, statements: [{ query: upsert, rows: pageRows }] });
          rowsMs.push(performance.now() - t);
        }
        rowsMs.sort((x, y) => x - y);
        // What was really stored: both forms, 10 pages of 1,000 new rows each.
        const stored = (await call('sql|select', {
          db,
          query: "SELECT COUNT(*) AS n FROM products WHERE id LIKE 'page-%' OR id LIKE 'rows-%'",
          values: [],
        })) as { n: number }[] | { rows: [number][] };
        return { executeRate, pageMedian: pageMs[5], rowsMedian: rowsMs[5], stored: Array.isArray(stored) ? stored[0].n : stored.rows[0][0] };
      },
      UPSERT,
      Array.from({ length: 1000 }, (_, i) => productRow(i, now)),
    );
    const tiles = await tileRows(app.page, TILE_ROWS);
    figure('sql_select_1_round_trip_median', tiles.selectOne, 'ms');
    figure('catalogue_500_rows_answer_size', tiles.size / 1024, 'KiB');
    figure('catalogue_500_rows_to_records_median', tiles.records, 'ms');
    figure('catalogue_500_rows_to_records_p95', tiles.recordsP95, 'ms');
    figure('ratio_500_rows_over_select_1', tiles.records / tiles.selectOne, 'x');
    if (tiles.settledRecords !== null)
      figure('catalogue_500_rows_to_records_through_settled_signal', tiles.settledRecords, 'ms');
    if (tiles.callRoundTrip !== null)
      figure('bridge_call_round_trip_median', tiles.callRoundTrip * 1000, 'us');
    figure('catalogue_500_rows_7_tile_columns_to_records_median', tiles.tileColumns, 'ms');
    figure('catalogue_500_rows_7_tile_columns_answer_size', tiles.tileSize / 1024, 'KiB');
    console.log(`packaged_scheme_xhr: ${tiles.xhr}`);

    figure('webview_sql_execute_autocommit_rate', sql.executeRate, 'statements/s');
    figure('webview_sql_batch_1000_upserts', sql.pageMedian, 'ms');
    figure('webview_sql_batch_rate', 1000 / (sql.pageMedian / 1000), 'rows/s');
    if (sql.stored !== 20_000) throw new Error(`the batches stored ${sql.stored} rows, not 20000`);
    figure('webview_sql_batch_rows_form_1000_upserts', sql.rowsMedian, 'ms');
    const directExecute = direct.get('autocommit_upsert_sync_FULL_rate');
    const directPage = direct.get('direct_page_1000_new_rows');
    if (directExecute) {
      figure('direct_sql_autocommit_rate', directExecute, 'statements/s');
      figure('ratio_direct_over_webview_execute', directExecute / sql.executeRate, 'x');
    }
    if (directPage) {
      figure('direct_sql_page_1000_upserts', directPage, 'ms');
      figure('ratio_webview_batch_over_direct_page', sql.pageMedian / directPage, 'x');
      figure('ratio_webview_rows_form_over_direct_page', sql.rowsMedian / directPage, 'x');
    }
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
