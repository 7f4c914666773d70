// The till's catalogue reads through the real application at 20,000 and 100,000 products (three
// variants each): loadCatalogue p50/p95 through the bridge for the searches a cashier makes,
// beside the same reads run directly on the same file (better-sqlite3, in process) and the
// plain one-statement read; the trigram index's catch-up after the first pull; and searches
// made while that first pull is writing.
//   cd e2e && npx tsx ../bench/app/catalogue.bench.ts [products…]
// Prints "name: value unit" lines; no thresholds are checked here.
import path from "node:path";
import { pressSignIn, waitForBadge, waitForPath } from "../../e2e/driver";
import { attachProbe, launchApp } from "../../e2e/harness";
import { FAKE_BROWSER_DIR } from "../../e2e/paths";
import { DESKTOP_DB_URL, LocalDatabase } from "../../ui/src/data";
import { createSqlTwin } from "../../ui/src/data/testing/sqlTwin";
import { installBridge } from "../../ui/src/lib/bridge";
import {
  keptCollections,
  loadCatalogue,
  loadCollections,
} from "../../ui/src/pos/catalogue/queries";
import {
  refreshSearchIndex,
  searchIndexPending,
} from "../../ui/src/data/catalogueSearch";
import { referenceCatalogueSql } from "../../ui/src/pos/catalogue/testing/referenceCatalogue";
import { atScale } from "./scale";
import { pageBridge } from "./pageBridge";
import { untilSteady } from "./steady";
import { tileRows } from "./tileRows";
import { startSimulator } from "../../e2e/simulator";

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const RUNS = atScale(30, 3);
const SHOP = "shp_1";

const quantile = (sorted: number[], q: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function samples(
  work: () => Promise<unknown>,
  time = async (w: () => Promise<unknown>) => {
    const t = performance.now();
    await w();
    return performance.now() - t;
  },
) {
  await work();
  const all: number[] = [];
  for (let i = 0; i < RUNS; i++) all.push(await time(work));
  return all.sort((a, b) => a - b);
}

// Until the media cache has not changed for 3 s: the first pass has fetched every image.
async function mediaSettled(db: LocalDatabase): Promise<number> {
  return untilSteady(async () => {
    const [row] = await db.select<{ state: string }>(
      "SELECT (SELECT count(*) FROM media_cache) || ':' || (SELECT count(*) FROM media_cache WHERE status = 'ready') AS state",
    );
    return row.state;
  }, "the first media pass");
}

async function size(products: number) {
  const sim = await startSimulator([
    "--quiet",
    "--products",
    String(products),
    "--variants-per-product",
    "3",
  ]);
  const app = await launchApp({
    env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` },
  });
  try {
    await waitForPath(app, "/login", 60_000);
    await attachProbe(app.page);
    const through = pageBridge(app);
    installBridge(through.bridge);
    const db = await LocalDatabase.load(DESKTOP_DB_URL);
    const p = `catalogue_${products}`;

    // Searches while the first pull writes: what a cashier typing during a sync would wait.
    await pressSignIn(app);
    const t0 = Date.now();
    const during: number[] = [];
    let synced = false;
    const pulled = waitForBadge(app, /^À jour/, 3_600_000).then(
      () => (synced = true),
    );
    while (!synced) {
      try {
        during.push(await through.time(() => loadCatalogue(db, "sav", SHOP)));
      } catch {
        // the tables may not exist yet for the company; the next try will tell
      }
      await new Promise((r) => setTimeout(r, 250));
    }
    await pulled;
    figure(`${p}_first_pull_s`, (Date.now() - t0) / 1000, "s");
    during.sort((a, b) => a - b);
    if (during.length > 0) {
      figure(`${p}_search_during_pull_count`, during.length, "searches");
      figure(`${p}_search_during_pull_p50`, quantile(during, 0.5), "ms");
      figure(`${p}_search_during_pull_p95`, quantile(during, 0.95), "ms");
      figure(`${p}_search_during_pull_max`, during[during.length - 1], "ms");
    }

    // The sync builds the index at the end of the pull; anything left is caught up here.
    const pendingAfterPull = await searchIndexPending(db);
    const catchUp = await through.time(() => refreshSearchIndex(db));
    figure(`${p}_search_index_catch_up_after_pull`, catchUp, "ms");
    console.log(
      `${p}: the index was ${pendingAfterPull ? "behind" : "complete"} when the pull ended`,
    );

    // The figures below are the till's at work: after the first pull's image downloads, which
    // keep the host's workers and its writer busy for a minute or more at this size.
    const waited = await mediaSettled(db);
    figure(`${p}_media_first_pass_before_figures`, waited / 1000, "s");
    // What the whole build at the end of a first pull costs, on the writer, through the bridge.
    await db.execute("UPDATE catalogue_search_state SET built = 0 WHERE id = 1");
    const wholeBuild = await through.time(() => refreshSearchIndex(db));
    figure(`${p}_search_index_whole_build`, wholeBuild, "ms");

    // The chips' counts: counted, then kept while nothing they read changes.
    const company = (
      (await db.select("SELECT company_id FROM collections LIMIT 1")) as {
        company_id: string;
      }[]
    )[0].company_id;
    const counted = await samples(
      () => loadCollections(db, company, SHOP),
      through.time,
    );
    figure(`${p}_collections_counted_p95`, quantile(counted, 0.95), "ms");
    const kept = keptCollections();
    const keptTimes = await samples(() => kept(db, company, SHOP), through.time);
    figure(`${p}_collections_kept_p95`, quantile(keptTimes, 0.95), "ms");

    // The first 500 rows of the empty search with the tiles' sixteen columns, read through the
    // bridge into records in the page: the transport's share of every catalogue read.
    const first = referenceCatalogueSql("", SHOP, null);
    const tiles = await tileRows(
      app.page,
      `CREATE TABLE bench_tiles AS
       SELECT COALESCE(v.id, p.id) AS id, p.id AS product_id, v.id AS variant_id,
         v.company_id AS company_id, p.title AS product_title, v.title AS variant_title,
         p.description AS description,
         CASE WHEN v.id IS NULL THEN p.price ELSE v.price END AS price,
         CASE WHEN v.id IS NULL THEN p.sku ELSE v.sku END AS sku,
         CASE WHEN v.id IS NULL THEN p.barcode ELSE v.barcode END AS barcode,
         COALESCE(v.follow_stock, 0) AS follow_stock, v.stock_quantity AS stock_quantity,
         p.type AS product_type, p.menus AS menus, v.service AS service, r.local_path AS local_path
       FROM (${first.query}) r JOIN products p ON p.id = r.product_id
       LEFT JOIN product_variants v ON v.id = r.id AND r.id != r.product_id`,
      first.values,
    );
    figure(`${p}_500_rows_to_records_p50`, tiles.records, "ms");
    figure(`${p}_500_rows_to_records_p95`, tiles.recordsP95, "ms");
    figure(`${p}_500_rows_answer_size`, tiles.size / 1024, "KiB");
    figure(`${p}_select_1_round_trip_p50`, tiles.selectOne, "ms");

    const file = path.join(app.configDir, "orbeka.db");
    const direct = createSqlTwin({ path: file });
    const [collection] = direct.db
      .prepare(
        `SELECT id FROM collections WHERE title = 'Alimentation' AND _deleted = 0`,
      )
      .all() as { id: string }[];
    const [code] = direct.db
      .prepare(
        `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
         WHERE v.barcode IS NOT NULL AND v._deleted = 0 AND p.shop_id = '${SHOP}'
         ORDER BY v.id LIMIT 1 OFFSET ${Math.floor(products / 4)}`,
      )
      .all() as { barcode: string }[];
    const cases: [string, string, string | null][] = [
      ["empty", "", null],
      ["one_letter", "a", null],
      ["three_letters", "sav", null],
      ["barcode_digits", code.barcode, null],
      ["collection", "", collection.id],
    ];
    for (const [name, search, collectionId] of cases) {
      installBridge(through.bridge);
      // The periodic sync may have written rows since: the index catches up as the pane would.
      const behind = await refreshSearchIndex(db);
      if (behind > 0)
        console.log(`${p}_${name}: ${behind} search documents caught up first`);
      const bridged = await samples(
        () => loadCatalogue(db, search, SHOP, collectionId),
        through.time,
      );
      installBridge(direct.bridge);
      const local = await LocalDatabase.load(DESKTOP_DB_URL);
      const inProcess = await samples(() =>
        loadCatalogue(local, search, SHOP, collectionId),
      );
      const ref = referenceCatalogueSql(search, SHOP, collectionId);
      const plain = await samples(async () =>
        direct.db.prepare(ref.query).all(...ref.values),
      );
      const rows = (await loadCatalogue(local, search, SHOP, collectionId))
        .length;
      figure(`${p}_${name}_rows`, rows, "rows");
      figure(`${p}_${name}_bridge_p50`, quantile(bridged, 0.5), "ms");
      figure(`${p}_${name}_bridge_p95`, quantile(bridged, 0.95), "ms");
      figure(`${p}_${name}_direct_p50`, quantile(inProcess, 0.5), "ms");
      figure(`${p}_${name}_direct_p95`, quantile(inProcess, 0.95), "ms");
      figure(
        `${p}_${name}_ratio_bridge_over_direct_p50`,
        quantile(bridged, 0.5) / quantile(inProcess, 0.5),
        "x",
      );
      figure(`${p}_${name}_plain_statement_p50`, quantile(plain, 0.5), "ms");
    }
    direct.close();
  } finally {
    installBridge(null);
    await app.stop();
    await sim.stop();
  }
}

async function main() {
  const sizes = process.argv
    .slice(2)
    .map(Number)
    .filter((n) => n > 0);
  for (const products of sizes.length
    ? sizes
    : atScale([20_000, 100_000], [2_000]))
    await size(products);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
