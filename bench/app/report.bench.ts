// The shift report's reads over a store holding REPORT_BENCH_DAYS days (10 by default) of
// REPORT_BENCH_SALES sales a day (2,000 by default) of this device, plus a second device's day:
// - loadShiftReport for one day (median and p95 of 50 reads);
// - listReportSales for the same day (the export's two queries);
// - the ledger's share of a sale: its rows written beside the sale's own, one transaction each.
// The rows are the till's own statements on the real migrations, written and read by SQLite in
// this process (better-sqlite3): the host's SQL facility runs the same queries on the same
// schema, plus one bridge round trip (≈0.2 ms) per query.
//   cd e2e && npx tsx ../bench/app/report.bench.ts
import { LocalDatabase } from '../../ui/src/data/localDatabase';
import { createSqlTwin } from '../../ui/src/data/testing/sqlTwin';
import { installBridge } from '../../ui/src/lib/bridge';
import { saleStatements, type SaleIdentity } from '../../ui/src/pos/checkout/createSale';
import { cartLine, payment, saleRequest } from '../../ui/src/pos/checkout/testing';
import { listReportSales, loadShiftReport } from '../../ui/src/pos/report/shiftReport';
import { atScale } from './scale';

const DAYS = Number(process.env.REPORT_BENCH_DAYS ?? atScale(10, 1));
const SALES = Number(process.env.REPORT_BENCH_SALES ?? atScale(2000, 100));
const DAY_MS = 86_400_000;
const FIRST_DAY = new Date(2026, 11, 1).getTime();

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);
const quantile = (values: number[], q: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

let serial = 0;
function identity(at: number, deviceCode: string): SaleIdentity {
  return {
    now: () => at,
    ulid: () => `U${String(++serial).padStart(12, '0')}`,
    uuid: () => `V${String(++serial).padStart(12, '0')}`,
    deviceCode,
  };
}

// Three lines, a discount, a rate and a withholding, a card part and cash with change.
function sale(i: number) {
  const items = [0, 1, 2].map((k) =>
    cartLine({
      id: `v${k}`,
      variantId: `v${k}`,
      price: 1000 + k * 250 + (i % 7),
      quantity: 1,
    }),
  );
  const subtotal = items.reduce((s, l) => s + l.price, 0);
  const base = subtotal - 100;
  const vat = (base * 19.25) / 100;
  const withheld = (base * 2.2) / 100;
  const total = base + vat - withheld;
  return saleRequest({
    cart: { ...saleRequest().cart, items },
    totals: { subtotal, discountTotal: 100, taxTotal: vat - withheld, total },
    taxes: [
      {
        id: 't1',
        name: 'TVA 19,25 %',
        rate: 19.25,
        fixedAmount: null,
        isWithholding: false,
      },
      {
        id: 't2',
        name: 'Précompte 2,2 %',
        rate: 2.2,
        fixedAmount: null,
        isWithholding: true,
      },
    ],
    payments: [
      payment({
        treasuryAccountId: 'card',
        treasuryAccountLabel: 'Carte',
        amount: 1000,
      }),
      payment({
        amount: total - 1000,
        amountReceived: total - 500,
        changeAmount: 500,
      }),
    ],
    cashier: { id: `u${i % 3}`, name: `Caissier ${i % 3}` },
  });
}

async function main() {
  const twin = createSqlTwin();
  installBridge(twin.bridge);
  const db = await LocalDatabase.load('sqlite:orbeka.db');
  const raw = twin.db;
  const toSql = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) ? BigInt(v) : v);
  const prepared = new Map<string, ReturnType<typeof raw.prepare>>();
  const run = (query: string, values: unknown[]) => {
    let statement = prepared.get(query);
    if (!statement) prepared.set(query, (statement = raw.prepare(query)));
    statement.run(...values.map(toSql));
  };

  // The company's counter, which both tills' numbers come from.
  let number = 0;
  const writeSale = (at: number, deviceCode: string, i: number) => {
    const built = saleStatements(sale(i), ++number, identity(at, deviceCode));
    for (const s of built.statements) run(s.query, s.values ?? []);
  };

  const started = performance.now();
  raw.transaction(() => {
    for (let d = 0; d < DAYS; d++) {
      for (let i = 0; i < SALES; i++) writeSale(FIRST_DAY + d * DAY_MS + i * 20_000, 'BNCH', i);
    }
    // Another till of the same shop, the same day: its sales are read past, not counted.
    for (let i = 0; i < SALES; i++) writeSale(FIRST_DAY + i * 20_000, 'ZZ22', i);
  })();
  // Half of the first day synced, as after a working day with a few stragglers.
  raw.exec("UPDATE orders SET _sync_status = 'synced' WHERE rowid % 2 = 0");
  raw.exec("UPDATE payments SET _sync_status = 'synced' WHERE rowid % 2 = 0");
  raw.exec('ANALYZE');
  figure('store written', (performance.now() - started) / 1000, 's');
  const { n } = raw.prepare('SELECT count(*) AS n FROM orders').get() as {
    n: number;
  };
  console.log(`orders in the store: ${n}`);

  const scope = {
    companyId: 'c1',
    shopId: 's1',
    deviceCode: 'BNCH',
    from: FIRST_DAY,
    to: FIRST_DAY + DAY_MS,
  };
  const report = await loadShiftReport(db, scope);
  if (report.salesCount !== SALES) throw new Error(`read ${report.salesCount} sales`);

  // Wall time, and the process's processor time for the same read: on a machine shared with
  // other work the second says what the read itself costs.
  const time = async (name: string, read: () => Promise<unknown>) => {
    const times: number[] = [];
    const cpu: number[] = [];
    for (let r = 0; r < 50; r++) {
      const t = performance.now();
      const c = process.cpuUsage();
      await read();
      const used = process.cpuUsage(c);
      times.push(performance.now() - t);
      cpu.push((used.user + used.system) / 1000);
    }
    figure(`${name} median`, quantile(times, 0.5), 'ms');
    figure(`${name} p95`, quantile(times, 0.95), 'ms');
    figure(`${name} processor time median`, quantile(cpu, 0.5), 'ms');
  };
  await time(`shift report, one day of ${SALES} sales`, () => loadShiftReport(db, scope));
  await time(`export rows, one day of ${SALES} sales`, () => listReportSales(db, scope));

  // The ledger's cost at the sale: the sale's transaction with and without its ledger rows.
  const bare = (withLedger: boolean) => {
    const times: number[] = [];
    for (let r = 0; r < 200; r++) {
      const built = saleStatements(
        sale(r),
        100_000 + r,
        identity(FIRST_DAY + r, `L${withLedger ? 1 : 0}AA`),
      );
      // The counter's claim is left out: these numbers are not the counter's next.
      const statements = built.statements.filter(
        (s) =>
          !s.query.includes('pos_counters') && (withLedger || !s.query.includes('sale_ledger')),
      );
      const t = performance.now();
      raw.transaction(() => {
        for (const s of statements) run(s.query, s.values ?? []);
      })();
      times.push(performance.now() - t);
    }
    return quantile(times, 0.5);
  };
  figure('sale transaction without the ledger, median', bare(false), 'ms');
  figure('sale transaction with the ledger, median', bare(true), 'ms');
  twin.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
