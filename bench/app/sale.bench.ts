// The sale through the real page, against a simulator started here at the platform address
// the build was made for (SALE_BENCH_SALES sales of 20 lines, 20 by default, after one warm-up):
// - from the press on "Terminer" to "Vente <reference> enregistrée." in the page;
// - from the same press to the local order 'synced' (pushed, answered, its rows rewritten).
// (SALE_BENCH_PAGE_ONLY=1 stops there.)
// The sale's database work, through the real application's SQL bridge:
// - createSale's one transaction for 1, 20 and 100 lines, beside the same rows inserted in one
//   transaction directly in SQLite (better-sqlite3, in this process) and their ratio;
// - listOrders over 100,000 orders, with and without a search (p95 of 50 reads), beside the
//   same reads over the same file in this process.
// Calls are timed in the page: the debugging protocol's hops are left out.
// The till's code builds the statements; a bridge client beside the page's own carries them.
//   cd e2e && npx tsx ../bench/app/sale.bench.ts
import {
  cartLines,
  clickText,
  localSql,
  openDialogs,
  openTill,
  scan,
  signIn,
  tillMessage,
  waitForBadge,
} from '../../e2e/driver';
import { attachProbe, launchApp, waitFor, type RunningApp } from '../../e2e/harness';
import path from 'node:path';
import { FAKE_BROWSER_DIR, PLATFORM_URL } from '../../e2e/paths';
import { startTcpSink } from '../../e2e/printing-sinks';
import { LocalDatabase } from '../../ui/src/data/localDatabase';
import { createSqlTwin } from '../../ui/src/data/testing/sqlTwin';
import { installBridge } from '../../ui/src/lib/bridge';
import {
  createSale,
  saleStatements,
  type SaleIdentity,
} from '../../ui/src/pos/checkout/createSale';
import { listOrders } from '../../ui/src/pos/orders/listOrders';
import { cartLine, payment, saleRequest } from '../../ui/src/pos/checkout/testing';
import { pageBridge } from './pageBridge';
import { atScale } from './scale';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const quantile = (values: number[], q: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

let serial = 0;
const identity: SaleIdentity = {
  now: () => 1_700_000_000_000 + serial,
  ulid: () => `U${String(++serial).padStart(12, '0')}`,
  uuid: () => `V${String(++serial).padStart(12, '0')}`,
  deviceCode: 'BNCH',
};

function saleOf(lines: number) {
  const items = Array.from({ length: lines }, (_, i) =>
    cartLine({ id: `v${i}`, variantId: `v${i}`, followStock: true, quantity: 1 }),
  );
  return saleRequest({
    cart: { ...saleRequest().cart, items },
    payments: [payment({ amount: 6000 }), payment({ amount: 4000 })],
  });
}

// The same rows written straight into SQLite, in one transaction.
function direct(lines: number, runs: number): number {
  // A migrated file in WAL mode; only its connection is used, not its bridge.
  const twin = createSqlTwin();
  const db = twin.db;
  try {
    db.pragma('synchronous = FULL');
    const times: number[] = [];
    for (let r = 0; r < runs; r++) {
      const { statements } = saleStatements(saleOf(lines), r + 1, identity);
      const prepared = statements.map((s) => [db.prepare(s.query), s.values ?? []] as const);
      const t = performance.now();
      db.transaction(() => {
        for (const [statement, values] of prepared)
          statement.run(
            ...values.map((v) =>
              typeof v === 'number' && Number.isSafeInteger(v) ? BigInt(v) : v,
            ),
          );
      })();
      times.push(performance.now() - t);
    }
    return quantile(times, 0.5);
  } finally {
    twin.close();
  }
}

const SALES = Number(process.env.SALE_BENCH_SALES ?? atScale(20, 3));
const LINES = 20;

// One sale of the 20 products, paid in cash at the field's own figure: the milliseconds from the
// press on "Terminer" to the message (timed inside the page) and to the order synced (timed here).
async function timedSale(
  app: RunningApp,
  codes: string[],
  synced: (reference: string) => Promise<boolean>,
): Promise<{ toMessage: number; toSynced: number }> {
  for (const [i, code] of codes.entries()) {
    // The keys 1 ms apart, as a scanner's arrive once queued by the system: on a loaded machine
    // the page can be held long enough between keys spaced wider for the burst to read as
    // typing, and its Enter then opens the payment. Such a scan is closed and made again, once.
    for (let attempt = 0; ; attempt++) {
      await scan(app, code, 1);
      const added = await waitFor(
        async () => (await cartLines(app)).length === i + 1,
        10_000,
        `line ${i + 1}`,
      ).catch((e: Error) => {
        if (attempt > 0) throw e;
        return false;
      });
      if (added) break;
      if ((await openDialogs(app)).length > 0) await app.page.keyboard.press('Escape');
    }
  }
  await clickText(app, 'button', 'Encaisser');
  await clickText(app, '[role="radio"]', 'Caisse Akwa');
  const previous = await tillMessage(app);
  const start = performance.now();
  const shown = await app.page.evaluate(
    (previous) =>
      new Promise<{ ms: number; text: string }>((resolve, reject) => {
        const terminer = Array.from(
          document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button'),
        ).find((b) => b.textContent?.trim() === 'Terminer' && !b.disabled);
        if (!terminer) return reject(new Error('no "Terminer" to press'));
        const message = () =>
          document.querySelector('[data-testid="till-message"] span')?.textContent ?? '';
        const observer = new MutationObserver(() => {
          const text = message();
          if (text !== previous && /^Vente .+ enregistrée( hors ligne)?\.$/.test(text)) {
            observer.disconnect();
            resolve({ ms: performance.now() - t, text });
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        const t = performance.now();
        terminer.click();
      }),
    previous,
  );
  const reference = shown.text.replace(/^Vente | enregistrée( hors ligne)?\.$/g, '');
  await waitFor(() => synced(reference), 60_000, `${reference} synced`);
  const toSynced = performance.now() - start;
  // The run that pushed it pulls next; the next sale starts on a quiet till.
  await waitFor(() => localSql(app, 'SELECT count(*) FROM _outbox') === '0', 60_000, 'no outbox');
  return { toMessage: shown.ms, toSynced };
}

async function salesThroughThePage() {
  const sim = await startSimulator(['--quiet', '--products', '200']);
  const sink = await startTcpSink();
  let app: RunningApp | null = null;
  try {
    app = await launchApp({ env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    await signIn(app);
    await waitForBadge(app, /^À jour/, 300_000);
    // Each sale prints its receipt, as at a counter: to a network printer on loopback.
    await app.page.evaluate(
      (port) =>
        localStorage.setItem(
          'pos-printer-settings',
          JSON.stringify({ transport: 'network', host: '127.0.0.1', port, width: 42 }),
        ),
      sink.port,
    );
    await openTill(app);
    await app.page.evaluate('globalThis.__name ??= (f) => f');
    // The till opens on the first shop, whose cash account pays.
    const shop = 'Boutique Akwa';
    // Generated products of the shop on screen, with stock for every sale.
    const codes = localSql(
      app,
      `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
       WHERE p.title LIKE '% n° %' AND v.barcode IS NOT NULL AND v.follow_stock = 1
         AND v.stock_quantity > ${SALES + 5} AND EXISTS (SELECT 1 FROM shops s WHERE s.name = '${shop}' AND (s.id = p.shop_id
           OR EXISTS (SELECT 1 FROM product_shops ps WHERE ps.product_id = p.id AND ps.shop_id = s.id)))
       ORDER BY p.id, v.id LIMIT ${LINES}`,
    ).split('\n');
    if (codes.length < LINES) throw new Error(`only ${codes.length} products to sell`);

    const probe = await attachProbe(app.page);
    const { payload: key } = await probe('sql|load', { db: 'sqlite:orbeka.db' });
    const synced = async (reference: string) => {
      const answer = await probe('sql|select', {
        db: key,
        query: "SELECT 1 FROM orders WHERE reference = ? AND _sync_status = 'synced'",
        values: [reference],
      });
      return answer.ok && (answer.payload as { rows: unknown[] }).rows.length > 0;
    };

    await timedSale(app, codes, synced);
    const toMessage: number[] = [];
    const toSynced: number[] = [];
    for (let i = 0; i < SALES; i++) {
      const sale = await timedSale(app, codes, synced);
      toMessage.push(sale.toMessage);
      toSynced.push(sale.toSynced);
    }
    figure(`sale_${LINES}_lines_terminer_to_message_p50`, quantile(toMessage, 0.5), 'ms');
    figure(`sale_${LINES}_lines_terminer_to_message_p95`, quantile(toMessage, 0.95), 'ms');
    figure(`sale_${LINES}_lines_terminer_to_synced_p50`, quantile(toSynced, 0.5), 'ms');
    figure(`sale_${LINES}_lines_terminer_to_synced_p95`, quantile(toSynced, 0.95), 'ms');
    figure('sale_receipts_printed', sink.jobs.length, 'receipts');
  } finally {
    await app?.stop();
    await sink.close();
    await sim.stop();
  }
}

async function main() {
  await salesThroughThePage();
  if (process.env.SALE_BENCH_PAGE_ONLY) return;
  const app = await launchApp();
  try {
    await attachProbe(app.page);
    const through = pageBridge(app);
    installBridge(through.bridge);
    const db = await LocalDatabase.load('sqlite:orbeka.db');

    for (const lines of [1, 20, 100]) {
      const times: number[] = [];
      for (let r = 0; r < 30; r++) {
        const sale = saleOf(lines);
        times.push(await through.time(() => createSale(db, sale, identity)));
      }
      const bridged = quantile(times, 0.5);
      const baseline = direct(lines, 30);
      figure(`create_sale_${lines}_lines_median`, bridged, 'ms');
      figure(`direct_sqlite_${lines}_lines_median`, baseline, 'ms');
      figure(`create_sale_${lines}_lines_ratio`, bridged / baseline, 'x');
    }

    // 100,000 orders of one company, three lines and one payment each.
    const orders = atScale(100_000, 5_000);
    const rows: (string | number)[][] = [];
    for (let i = 0; i < orders; i++) {
      rows.push([
        `B${i}`,
        `#POS_BNCH_${i + 1}`,
        i % 7 === 0 ? `Client ${i}` : null,
        1_600_000_000_000 + i,
      ]);
    }
    const chunk = 5000;
    for (let i = 0; i < rows.length; i += chunk) {
      await db.batch([
        {
          query:
            'INSERT INTO orders (id, company_id, shop_id, reference, customer_name, amount, subtotal, ' +
            "created_at, updated_at, _sync_status) VALUES (?, 'c1', 's1', ?, ?, 100, 100, ?, 0, 'synced')",
          rows: rows.slice(i, i + chunk),
        },
        {
          query:
            'INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, created_at) ' +
            "SELECT ?1 || '-' || n, ?1, 'p', 'v', 'Article', 50, 1, 0 FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3)",
          rows: rows.slice(i, i + chunk).map((r) => [r[0]]),
        },
        {
          query:
            'INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at) ' +
            "VALUES (?1 || '-p', ?1, 'c1', 's1', 'cash', 100, 0, 0)",
          rows: rows.slice(i, i + chunk).map((r) => [r[0]]),
        },
      ]);
    }
    // The same reads in this process over the same file (better-sqlite3) give the ratio.
    const twin = createSqlTwin({ path: path.join(app.configDir, 'orbeka.db') });
    for (const [name, search] of [
      [`list_orders_${orders}`, ''],
      [`list_orders_${orders}_search_reference`, 'BNCH_9999'],
      [`list_orders_${orders}_search_customer`, 'Client 4'],
      [`list_orders_${orders}_search_nothing`, 'introuvable'],
    ] as const) {
      const read = (into: LocalDatabase) => listOrders(into, 'c1', { search, limit: 100 });
      installBridge(through.bridge);
      await read(db);
      const times: number[] = [];
      for (let r = 0; r < 50; r++) times.push(await through.time(() => read(db)));
      installBridge(twin.bridge);
      const local = await LocalDatabase.load('sqlite:orbeka.db');
      await read(local);
      const inProcess: number[] = [];
      for (let r = 0; r < 50; r++) {
        const t = performance.now();
        await read(local);
        inProcess.push(performance.now() - t);
      }
      figure(`${name}_p95`, quantile(times, 0.95), 'ms');
      figure(`${name}_direct_p95`, quantile(inProcess, 0.95), 'ms');
      figure(`${name}_ratio_p50`, quantile(times, 0.5) / quantile(inProcess, 0.5), 'x');
    }
    twin.close();
    installBridge(null);
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
