// The sale's database work, through the real application's SQL bridge:
// - createSale's one transaction for 1, 20 and 100 lines, beside the same rows inserted in one
//   transaction directly in SQLite (better-sqlite3, in this process) and their ratio;
// - listOrders over 100,000 orders, with and without a search (p95 of 50 reads).
// The till's code builds the statements; a bridge client beside the page's own carries them.
//   cd e2e && npx tsx ../bench/app/sale.bench.ts
import { attachProbe, launchApp } from '../../e2e/harness';
import { LocalDatabase } from '../../ui/src/data/localDatabase';
import { createSqlTwin } from '../../ui/src/data/testing/sqlTwin';
import { installBridge, type Bridge } from '../../ui/src/lib/bridge';
import { createSale, saleStatements, type SaleIdentity } from '../../ui/src/pos/checkout/createSale';
import { listOrders } from '../../ui/src/pos/orders/listOrders';
import { cartLine, payment, saleRequest } from '../../ui/src/pos/checkout/testing';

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
        for (const [statement, values] of prepared) statement.run(...values.map((v) => (typeof v === 'number' && Number.isSafeInteger(v) ? BigInt(v) : v)));
      })();
      times.push(performance.now() - t);
    }
    return quantile(times, 0.5);
  } finally {
    twin.close();
  }
}

async function main() {
  const app = await launchApp();
  try {
    const probe = await attachProbe(app.page);
    const bridge: Bridge = {
      async invoke(name, args) {
        const answer = await probe(name, args as object);
        if (!answer.ok) throw answer.payload;
        return answer.payload as never;
      },
    };
    installBridge(bridge);
    const db = await LocalDatabase.load('sqlite:orbeka.db');

    for (const lines of [1, 20, 100]) {
      const times: number[] = [];
      for (let r = 0; r < 30; r++) {
        const sale = saleOf(lines);
        const t = performance.now();
        await createSale(db, sale, identity);
        times.push(performance.now() - t);
      }
      const bridged = quantile(times, 0.5);
      const baseline = direct(lines, 30);
      figure(`create_sale_${lines}_lines_median`, bridged, 'ms');
      figure(`direct_sqlite_${lines}_lines_median`, baseline, 'ms');
      figure(`create_sale_${lines}_lines_ratio`, bridged / baseline, 'x');
    }

    // 100,000 orders of one company, three lines and one payment each.
    const orders = 100_000;
    const rows: (string | number)[][] = [];
    for (let i = 0; i < orders; i++) {
      rows.push([`B${i}`, `#POS_BNCH_${i + 1}`, i % 7 === 0 ? `Client ${i}` : null, 1_600_000_000_000 + i]);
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
            "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, created_at) " +
            "SELECT ?1 || '-' || n, ?1, 'p', 'v', 'Article', 50, 1, 0 FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3)",
          rows: rows.slice(i, i + chunk).map((r) => [r[0]]),
        },
        {
          query:
            "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at) " +
            "VALUES (?1 || '-p', ?1, 'c1', 's1', 'cash', 100, 0, 0)",
          rows: rows.slice(i, i + chunk).map((r) => [r[0]]),
        },
      ]);
    }
    for (const [name, search] of [
      ['list_orders_100000', ''],
      ['list_orders_100000_search_reference', 'BNCH_9999'],
      ['list_orders_100000_search_customer', 'Client 4'],
      ['list_orders_100000_search_nothing', 'introuvable'],
    ] as const) {
      const times: number[] = [];
      for (let r = 0; r < 50; r++) {
        const t = performance.now();
        await listOrders(db, 'c1', { search, limit: 100 });
        times.push(performance.now() - t);
      }
      figure(`${name}_p95`, quantile(times, 0.95), 'ms');
    }
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
