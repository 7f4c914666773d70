// The soak of the sale ledger: sales made at the real till against the simulator in strict mode
// (an operation is replayed by its op_id only, as on a platform with standard idempotency keys),
// some offline, with the application killed (SIGKILL) at the moments of soak/plan.ts (a sale's
// write, its push before and after the platform applies it, the pull, a push of several batches,
// the recovery of a damaged store, a new customer's write and push), then started again. At the
// end the sync is let finish and the till's orders and customers are compared with the
// platform's and with what the cashier did.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { closeSync, openSync, readFileSync, readdirSync, rmSync, watch, writeSync } from 'node:fs';
import path from 'node:path';
import {
  addCustomer,
  amountField,
  badge,
  cartCounts,
  cartUnits,
  chooseAccount,
  chooseOptions,
  clickMatching,
  clickWhere,
  closePayment,
  closeStoreNotice,
  customerAdded,
  dismissMessage,
  emptyCart,
  gridFilled,
  increaseLine,
  openPaymentDialog,
  openTill,
  optionDialogOpen,
  pathname,
  paymentAccounts,
  pickOffers,
  pressSync,
  pressTerminer,
  saleShown,
  scan,
  setAmount,
  setSwitch,
  signIn,
  syncError,
  tillMessage,
  waitForPath,
} from '../driver';
import {
  appEnvironment,
  clearKeyring,
  exitOf,
  launchApp,
  newHome,
  waitFor,
  type RunningApp,
} from '../harness';
import { APP, FAKE_BROWSER_DIR, PLATFORM_URL, ROOT } from '../paths';
import { control } from '../platform';
import {
  compareCustomers,
  compareLedgers,
  mergeTillStores,
  type CustomerFigures,
  type IntendedCustomer,
  type IntendedLine,
  type IntendedSale,
  type LedgerFigures,
  type PlatformOrder,
  type PlatformPayment,
  type TillOrder,
} from './ledger';
import { KILL_POINTS, noKills, planKills, stretchLimit, type KillPoint } from './plan';

export interface SoakOptions {
  sales: number;
  kills: number;
  seed: number;
  // Progress lines; nothing by default.
  log?: (line: string) => void;
  // Runs the sign-in (the loopback port of a sign-in is fixed: a caller may serialise it).
  aroundSignIn?: <T>(signIn: () => Promise<T>) => Promise<T>;
}

export interface SoakReport extends LedgerFigures, Omit<CustomerFigures, 'faults'> {
  sales: number;
  salesOffline: number;
  // Per kill point: the kills planned, and those that landed where they were meant to.
  kills: Record<KillPoint, { planned: number; met: number }>;
  // The stores the till moved aside at a start.
  storesMovedAside: number;
  // Sales the soak gave up (see `attempt`), with why.
  saleErrors: string[];
  signInsLost: number;
  // The device codes the sales' references carry, in the order first seen: one device, so one
  // code is expected (the till keeps it in the web view's local storage).
  deviceCodes: string[];
  failedOperations: number;
  wallSeconds: number;
  seed: number;
}

const COMPANY = 'cmp_1';
const SHOP = 'shp_1';
const SYNC_ROUTES = '/oauth/connect/sync/*';
const APPLY = '/oauth/connect/sync/apply';
const CHANGES = '/oauth/connect/sync/changes';

// A small seeded generator (mulberry32): the same seed makes the same soak.
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1)),
    chance: (p: number) => next() < p,
    pick: <T>(items: T[]): T => items[Math.floor(next() * items.length)],
  };
}
type Random = ReturnType<typeof random>;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const storeOf = (configDir: string) => path.join(configDir, 'orbeka.db');

function rowsIn<T>(file: string, query: string, readonly = false): T[] {
  const out = execFileSync('sqlite3', [...(readonly ? ['-readonly'] : []), '-json', file, query], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  }).trim();
  return out ? (JSON.parse(out) as T[]) : [];
}

function rows<T>(app: RunningApp, query: string): T[] {
  return rowsIn<T>(storeOf(app.configDir), query);
}

interface Product {
  product_id: string;
  variant_id: string;
  barcode: string;
  title: string;
  configurable: number;
}

// What the till sells by scan in the soak's shop: plain products and variants, and products
// with option menus (no booked services: those ask for a professional and a time).
function sellable(app: RunningApp): Product[] {
  return rows<Product>(
    app,
    `SELECT p.id AS product_id, v.id AS variant_id, v.barcode, p.title,
            coalesce(p.menus, '') NOT IN ('', '[]') AS configurable
     FROM product_variants v JOIN products p ON p.id = v.product_id
     WHERE v.barcode IS NOT NULL AND v._deleted = 0 AND p._deleted = 0 AND p.is_active = 1
       AND v.price > 0 AND coalesce(p.type, '') != 'services'
       AND (v.follow_stock = 0 OR v.stock_quantity > 1000)
       AND (p.shop_id = '${SHOP}' OR EXISTS (SELECT 1 FROM product_shops s
                                             WHERE s.product_id = p.id AND s.shop_id = '${SHOP}'))
     ORDER BY v.id`,
  );
}

interface Reference {
  discounts: { id: string; title: string }[];
  taxes: { id: string; name: string }[];
  accounts: { id: string; label: string }[];
  options: Map<string, string>;
}

function referenceData(app: RunningApp, products: Product[]): Reference {
  const options = new Map<string, string>();
  for (const p of products.filter((p) => p.configurable)) {
    const [row] = rows<{ menus: string }>(
      app,
      `SELECT menus FROM products WHERE id = '${p.product_id}'`,
    );
    for (const group of JSON.parse(row.menus) as {
      options: { id: string; name: string }[];
    }[])
      for (const o of group.options) options.set(`${p.product_id}|${o.name}`, o.id);
  }
  return {
    discounts: rows(app, `SELECT id, title FROM discounts WHERE company_id = '${COMPANY}'`),
    taxes: rows(app, `SELECT id, name FROM taxes WHERE company_id = '${COMPANY}'`),
    accounts: rows(app, `SELECT id, label FROM treasury_accounts WHERE company_id = '${COMPANY}'`),
    options,
  };
}

// Totals carry hundredths (a tax of 19,25 % on 1 300 FCFA is 1 550,25), and the field shows
// what is due to the hundredth: a float difference such as 17 677,760000000002 must read as it.
const hundredths = (amount: number) => Math.round(amount * 100) / 100;

function localReferences(app: RunningApp): Set<string> {
  return new Set(
    rows<{ r: string }>(
      app,
      "SELECT json_extract(metadata, '$.offline_reference') AS r FROM orders WHERE source = 'POS'",
    ).map((x) => x.r),
  );
}

async function platformOperations(): Promise<any[]> {
  return ((await control('GET', 'operations')) as { operations: any[] }).operations;
}

// Whether the platform has received the order of `reference` (applied or not).
async function orderReceived(reference: string): Promise<boolean> {
  return (await platformOperations()).some(
    (o) =>
      o.operation?.entity === 'orders' &&
      o.operation?.payload?.metadata?.offline_reference === reference,
  );
}

function tillOrders(file: string, aside?: string): TillOrder[] {
  const rows = <T>(_: string, query: string) => rowsIn<T>(file, query, aside !== undefined);
  const orders = rows<any>(
    file,
    `SELECT id, json_extract(metadata, '$.offline_reference') AS ref, amount, subtotal, discount_total,
            tax_total, _sync_status FROM orders WHERE source = 'POS' AND company_id = '${COMPANY}'`,
  );
  const lines = rows<any>(file, 'SELECT order_id, variant_id, price, quantity FROM order_products');
  const payments = rows<any>(
    file,
    'SELECT id, order_id, treasury_account_id, amount FROM payments WHERE _deleted = 0',
  );
  return orders.map((o) => ({
    id: o.id,
    offlineReference: o.ref,
    amount: o.amount,
    subtotal: o.subtotal,
    discountTotal: o.discount_total,
    taxTotal: o.tax_total,
    syncStatus: o._sync_status,
    lines: lines
      .filter((l) => l.order_id === o.id)
      .map((l) => ({
        variantId: l.variant_id,
        price: l.price,
        quantity: l.quantity,
      })),
    payments: payments
      .filter((p) => p.order_id === o.id)
      .map((p) => ({
        id: p.id,
        accountId: p.treasury_account_id,
        amount: p.amount,
      })),
    ...(aside ? { aside } : {}),
  }));
}

// The rows the platform made from the till's operations: every first application (a replay
// makes nothing), read back as the platform now holds them.
async function platformLedger(): Promise<{
  orders: PlatformOrder[];
  payments: PlatformPayment[];
  customerNames: string[];
}> {
  const made = (await platformOperations()).filter(
    (o) =>
      o.company_id === COMPANY &&
      !o.replayed &&
      o.answer?.kind === 'result' &&
      o.answer.entry?.status === 'applied',
  );
  const orders: PlatformOrder[] = [];
  for (const o of made.filter((o) => o.operation.entity === 'orders')) {
    const row = await control('GET', `entities/${COMPANY}/orders/${o.answer.entry.entity_id}`);
    orders.push({
      id: row.id,
      offlineReference: row.metadata?.offline_reference ?? row.reference,
      amount: row.amount,
      subtotal: row.subtotal,
      discountTotal: row.discount_total,
      taxTotal: row.tax_total,
      lines: (row.products ?? []).map((l: any) => ({
        variantId: l.variant_id ?? l.product_id,
        price: l.price,
        quantity: l.quantity,
        optionIds: (l.metadata?.options ?? []).map((x: any) => x.option_id),
      })),
      discountIds: (row.discounts ?? []).map((d: any) => d.id),
      taxIds: (row.taxes ?? []).map((t: any) => t.id),
    });
  }
  const payments: PlatformPayment[] = made
    .filter((o) => o.operation.entity === 'payments')
    .map((o) => ({
      id: o.answer.entry.entity_id,
      localId: o.operation.entity_id,
      orderId: o.answer.entry.server_payload?.order_id,
      accountId: o.answer.entry.server_payload?.treasury_account_id,
      amount: o.answer.entry.server_payload?.amount,
    }));
  const customerNames = made
    .filter((o) => o.operation.entity === 'customers' && o.operation.op_type === 'create')
    .map((o) => String(o.operation.payload?.name ?? ''));
  return { orders, payments, customerNames };
}

// Stock enough for the whole soak on every row that follows stock: a till that ran dry would
// refuse the lines, and the soak would sell ever fewer rows.
async function stockUp() {
  const { access_token: token } = await control('POST', 'tokens', {
    user_id: 'usr_1',
    kind: 'access',
  });
  const response = await fetch(`${PLATFORM_URL}${CHANGES}?entities=products&limit=1000`, {
    headers: { Authorization: `Bearer ${token}`, 'X-Company': COMPANY },
  });
  const body = (await response.json()) as { changes: { products: any[] } };
  for (const change of body.changes.products) {
    const product = change.data ?? change.payload ?? change.snapshot ?? change;
    const variants: Record<string, { stock_quantity: number }> = {};
    for (const v of product.variants ?? [])
      if (v.follow_stock) variants[v.id] = { stock_quantity: 1_000_000 };
    if (Object.keys(variants).length > 0)
      await control('POST', 'mutate', {
        company_id: COMPANY,
        entity: 'products',
        op: 'update',
        id: product.id,
        variants,
      });
  }
}

// Fills the cart: one to five distinct rows, some with options, some quantities above one, now
// and then a discount and taxes. What the cashier sold, as ids.
async function fillCart(
  app: RunningApp,
  rnd: Random,
  catalogue: { plain: Product[]; configurable: Product[] },
  reference: Reference,
  quick = false,
): Promise<Pick<IntendedSale, 'lines' | 'discountIds' | 'taxIds'>> {
  const { plain } = catalogue;
  const configurable = quick ? [] : catalogue.configurable;
  const count = quick ? 1 : rnd.int(1, 5);
  const lines: IntendedLine[] = [];
  const used = new Set<string>();
  for (let n = 0; n < count; n++) {
    const withOptions = configurable.length > 0 && rnd.chance(0.2);
    const pool = (withOptions ? configurable : plain).filter((p) => !used.has(p.variant_id));
    if (pool.length === 0) continue;
    const product = rnd.pick(pool);
    used.add(product.variant_id);
    const before = await cartCounts(app);
    // A scan the till did not take (its catalogue still loading after a start) is made again,
    // as a cashier would.
    for (let attempt = 1; ; attempt++) {
      await scan(app, product.barcode);
      const taken = await waitFor(
        async () =>
          (await cartCounts(app)).lines.length > before.lines.length ||
          (product.configurable && (await optionDialogOpen(app))),
        5_000,
        'the scan taken',
      ).catch(() => false);
      if (taken) break;
      // A scan read as typed keys ends with Enter, which opens the payment once the cart
      // has lines: close it before trying again.
      await closePayment(app);
      if ((await cartCounts(app)).lines.length > before.lines.length) break;
      if (attempt === 3)
        throw new Error(
          `${product.title} (${product.barcode}) not added; the till says "${await tillMessage(app)}"`,
        );
    }
    let optionIds: string[] = [];
    if (product.configurable) {
      const names = await chooseOptions(app, (groups) => {
        const picks: [number, number][] = [];
        groups.forEach((g, i) => {
          if (g.required || rnd.chance(0.5)) picks.push([i, rnd.int(0, g.count - 1)]);
        });
        return picks;
      });
      optionIds = names.map(
        (name) => reference.options.get(`${product.product_id}|${name}`) ?? name,
      );
    }
    await waitFor(
      async () => (await cartCounts(app)).lines.length > before.lines.length,
      15_000,
      `${product.title} in the cart`,
    );
    const quantity = rnd.chance(0.3) ? rnd.int(2, 3) : 1;
    const beforeTitles = new Set(before.lines.map((l) => l.title));
    const added = (await cartCounts(app)).lines.find((l) => !beforeTitles.has(l.title))!;
    for (let q = 1; q < quantity; q++) {
      const want = cartUnits(await cartCounts(app)) + 1;
      await increaseLine(app, added.title);
      await waitFor(
        async () => cartUnits(await cartCounts(app)) >= want,
        10_000,
        `quantity of ${added.title}`,
      );
    }
    // What the cart shows is what the cashier sells (a scan taken twice counts twice).
    const shown = (await cartCounts(app)).lines.find((l) => l.title === added.title);
    lines.push({
      productId: product.product_id,
      variantId: product.variant_id,
      quantity: shown?.quantity ?? quantity,
      optionIds,
    });
  }

  const discountIds: string[] = [];
  if (!quick && reference.discounts.length > 0 && rnd.chance(0.25)) {
    for (const title of await pickOffers(app, 'Ajouter une remise', 1, rnd.int(1, 1_000_000)))
      discountIds.push(reference.discounts.find((d) => d.title === title)?.id ?? title);
  }
  const taxIds: string[] = [];
  if (!quick && reference.taxes.length > 0 && rnd.chance(0.25)) {
    for (const name of await pickOffers(
      app,
      'Ajouter une taxe',
      rnd.int(1, 2),
      rnd.int(1, 1_000_000),
    ))
      taxIds.push(reference.taxes.find((t) => t.name === name)?.id ?? name);
  }

  return { lines, discountIds, taxIds };
}

interface PlannedPayment {
  label: string;
  amount: number;
  typed: number;
  split: boolean;
}

// Opens the payment dialog and plans the payments of its total: one account, or two; now and
// then less than due (a partial sale); sometimes more (change given).
async function openPayment(
  app: RunningApp,
  rnd: Random,
  reference: Reference,
  split = false,
): Promise<{ total: number; payments: PlannedPayment[] }> {
  await openPaymentDialog(app);
  await setSwitch(app, 'Imprimer le reçu', false);
  const total = await amountField(app);
  const shown = await paymentAccounts(app);
  const accounts = reference.accounts
    .filter((a) => shown.some((t) => t.endsWith(a.label)))
    .map((a) => a.label);
  const payments: PlannedPayment[] = [];
  if (total > 1 && (split || rnd.chance(0.35))) {
    const first = Math.max(1, Math.floor(total * (0.2 + 0.6 * rnd.next())));
    const [a, b] = [rnd.pick(accounts), rnd.pick(accounts)];
    payments.push({ label: a, amount: first, typed: first, split: true });
    payments.push({
      label: b,
      amount: hundredths(total - first),
      typed: hundredths(total - first),
      split: false,
    });
  } else if (total > 1 && rnd.chance(0.1)) {
    const part = Math.max(1, Math.floor(total / 2));
    payments.push({
      label: rnd.pick(accounts),
      amount: part,
      typed: part,
      split: false,
    });
  } else {
    const typed = total + (rnd.chance(0.3) ? rnd.pick([500, 1000, 5000]) : 0);
    payments.push({
      label: rnd.pick(accounts),
      amount: total,
      typed,
      split: false,
    });
  }

  return { total, payments };
}

// Takes the planned payments in the open dialog; the last one presses "Terminer" (through
// `finish` when given).
async function pay(
  app: RunningApp,
  payments: PlannedPayment[],
  total: number,
  finish: () => Promise<void> = () => clickMatching(app, 'button', 'Terminer'),
) {
  for (const p of payments) {
    await chooseAccount(app, p.label);
    await setAmount(app, p.typed);
    if (p.split) {
      await setSwitch(app, 'Continuer avec un autre moyen de paiement', true);
      await clickMatching(app, 'button', 'Ajouter un paiement');
      await waitFor(
        async () => (await amountField(app)) === hundredths(total - p.amount),
        5_000,
        'the rest due',
      );
    } else {
      await finish();
    }
  }
}

// The till's push batch size, read from its source so that a stretch always fills more than two.
const PUSH_BATCH = Number(
  /PUSH_BATCH_SIZE = (\d+)/.exec(
    readFileSync(path.join(ROOT, 'ui', 'src', 'sync', 'buildSyncEngine.ts'), 'utf8'),
  )?.[1] ?? 50,
);

function pendingOperations(app: RunningApp): number {
  return rows<{ n: number }>(app, "SELECT count(*) AS n FROM _outbox WHERE status = 'pending'")[0]
    .n;
}

function receivedCount(operations: any[]): number {
  return operations.filter((o) => o.company_id === COMPANY).length;
}

// The stores moved aside at a start (their main files), oldest first.
function asideStores(configDir: string): string[] {
  return readdirSync(configDir)
    .filter((f) => /^orbeka-(damaged|newer)-.*\.db$/.test(f))
    .sort()
    .map((f) => path.join(configDir, f));
}

function overwrite(file: string, offset: number, length: number) {
  const fd = openSync(file, 'r+');
  try {
    writeSync(fd, randomBytes(length), 0, length, offset);
  } finally {
    closeSync(fd);
  }
}

type Damage = 'header' | 'page';

// Damages the store of a stopped till. "header": garbage over the file's header, so that SQLite
// reads no database at all; the write-ahead log is emptied into the file first, since a copy of
// the first page there would hide the damage and heal it at the next checkpoint. "page": garbage
// over one page of a catalogue index, out of WAL mode so that the next start checks the whole
// file before it writes; the outbox stays readable.
export function damageStore(configDir: string, damage: Damage) {
  const file = storeOf(configDir);
  if (damage === 'header') {
    execFileSync('sqlite3', [file, 'PRAGMA wal_checkpoint(TRUNCATE);'], { stdio: 'ignore' });
    overwrite(file, 0, 100);
    return;
  }
  execFileSync('sqlite3', [file, 'PRAGMA journal_mode=DELETE;'], {
    stdio: 'ignore',
  });
  const [{ page, size }] = rowsIn<{ page: number; size: number }>(
    file,
    'SELECT rootpage AS page, (SELECT page_size FROM pragma_page_size()) AS size ' +
      "FROM sqlite_schema WHERE name = 'idx_products_title'",
  );
  overwrite(file, (page - 1) * size, size);
}

// Starts the till on its damaged store and kills it `delayMs` after the store begins to move
// aside, while the new one is made and the old one's work carried over. Whether the kill landed
// there (a moved-aside file had appeared); a start that never moves the store is killed after
// 30 s.
async function killDuringRecovery(
  home: string,
  configDir: string,
  env: Record<string, string>,
  delayMs: number,
): Promise<boolean> {
  const before = new Set(readdirSync(configDir));
  const moved = () => readdirSync(configDir).some((f) => !before.has(f) && f.includes('-damaged-'));
  const child = spawn(APP, [], {
    env: appEnvironment(home, env),
    stdio: 'ignore',
  });
  let met = false;
  await new Promise<void>((resolve) => {
    let done = false;
    const finish = (wait: number) => {
      if (done) return;
      done = true;
      watcher.close();
      clearInterval(poll);
      clearTimeout(timer);
      setTimeout(resolve, wait);
    };
    const look = () => {
      if (moved()) {
        met = true;
        finish(delayMs);
      }
    };
    const watcher = watch(configDir, look);
    // A rename can reach the watcher after the next one; the poll is the backstop.
    const poll = setInterval(look, 20);
    const timer = setTimeout(() => finish(0), 30_000);
    child.once('exit', () => finish(0));
  });
  child.kill('SIGKILL');
  await exitOf(child);
  return met;
}

function customerAtTill(app: RunningApp, name: string): { id: string; status: string } | null {
  const [row] = rows<{ id: string; status: string }>(
    app,
    `SELECT id, _sync_status AS status FROM customers WHERE name = '${name}'`,
  );
  return row ?? null;
}

function customerReceived(operations: any[], name: string): boolean {
  return operations.some(
    (o) => o.operation?.entity === 'customers' && o.operation?.payload?.name === name,
  );
}

// The sync status of the sale with this reference: "pending" while any row carrying it waits
// (a reference given twice also names an older, synced sale).
function orderStatus(app: RunningApp, reference: string): string | null {
  const [row] = rows<{ s: string }>(
    app,
    "SELECT _sync_status AS s FROM orders WHERE json_extract(metadata, '$.offline_reference') = " +
      `'${reference}' ORDER BY _sync_status != 'pending' LIMIT 1`,
  );
  return row?.s ?? null;
}

// Waits for a sync that starts within `startMs` to end (bounded): a sync keeps the page busy.
async function settleSync(app: RunningApp, startMs: number) {
  if (await waitFor(() => syncing(app), startMs, 'a sync').catch(() => false))
    await waitFor(async () => !(await syncing(app)), 30_000, 'the sync to end').catch(
      () => undefined,
    );
}

async function syncing(app: RunningApp): Promise<boolean> {
  return /^Synchronisation/.test(await badge(app));
}

export async function runSoak(options: SoakOptions): Promise<SoakReport> {
  const started = Date.now();
  const log = options.log ?? (() => undefined);
  const rnd = random(options.seed);
  const stretch = stretchLimit(PUSH_BATCH);
  const plan = planKills(options.sales, options.kills, stretch, (n) => rnd.int(0, n - 1));
  const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
  // A fresh home starts from an empty keyring: a session an earlier run left there would be
  // restored and the till would never show the sign-in it waits for.
  clearKeyring();
  const home = newHome();
  const intended: IntendedSale[] = [];
  const customers: IntendedCustomer[] = [];
  const met = noKills();
  let signInsLost = 0;
  let salesOffline = 0;
  const saleErrors: string[] = [];

  await control('POST', 'reset');
  await control('DELETE', 'faults');
  await control('POST', 'apply-mode', { strict: true });
  await control('DELETE', 'operations');

  await stockUp();
  let app = await launchApp({ home, env });
  const configDir = app.configDir;
  const around = options.aroundSignIn ?? ((f) => f());
  try {
    await around(() => signIn(app, 'usr_1'));
    await waitFor(
      () => rows(app, 'SELECT 1 FROM treasury_accounts LIMIT 1').length > 0,
      60_000,
      'the first pull',
    );
    await openTill(app);
    await waitFor(() => sellable(app).length > 0, 60_000, 'the catalogue');
    const products = sellable(app);
    const plain = products.filter((p) => !p.configurable);
    const configurable = products.filter((p) => p.configurable);
    const reference = referenceData(app, products);
    log(`catalogue: ${plain.length} plain rows, ${configurable.length} with options`);
    log(
      `kills planned: ${KILL_POINTS.map((p) => `${p} ${plan.planned[p]}`).join(', ')}` +
        `; push batches of ${PUSH_BATCH}`,
    );

    const restart = async () => {
      await control('DELETE', 'faults');
      app = await launchApp({ home, env });
      await waitFor(
        () => ['/dashboard', '/login', '/pos'].includes(pathname(app)),
        30_000,
        'a screen after the restart',
      );
      if (pathname(app) === '/login') {
        signInsLost += 1;
        log('the session did not survive the restart: signing in again');
        await around(() => signIn(app, 'usr_1'));
      }
      if (pathname(app) !== '/pos') await openTill(app);
      await waitFor(() => gridFilled(app), 60_000, 'the catalogue on screen');
      // A store replaced at this start says so above the screen.
      await closeStoreNotice(app);
      // The start's first sync keeps the page busy: let one under way end before the first scan.
      await settleSync(app, 0);
    };

    const kill = async () => {
      app.process.kill('SIGKILL');
      await exitOf(app.process);
      await app.browser.disconnect().catch(() => undefined);
    };

    let platformOffline = false;
    const setOffline = async (offline: boolean) => {
      if (offline === platformOffline) return;
      if (offline)
        await control('POST', 'faults', {
          path: SYNC_ROUTES,
          count: 1_000_000,
          status: 503,
        });
      else await control('DELETE', 'faults');
      platformOffline = offline;
    };

    let made = 0;
    let offlineLeft = 0;

    // One sale at the till, with the kill of `point` when given.
    // `quick`: one plain line paid in two parts, three operations for the outbox (a stretch).
    const sale = async (point: KillPoint | null, offline: boolean, quick = false) => {
      const i = made++;
      // What the push-batches kill cuts: the batches before `skip` go through, the next is held.
      // Set as the platform comes back, before any sync can push the stretch whole.
      let batches = { pending: 0, skip: 0, received: 0 };
      if (point === 'push-batches') {
        await setOffline(false);
        const pending = pendingOperations(app);
        const skip = rnd.int(1, Math.max(1, Math.ceil(pending / PUSH_BATCH) - 1));
        await control('POST', 'faults', {
          path: APPLY,
          stall: true,
          skip,
          after: rnd.chance(0.5),
        });
        batches = {
          pending,
          skip,
          received: receivedCount(await platformOperations()),
        };
      }
      await setOffline(offline);
      if (offline) salesOffline += 1;
      await waitForPath(app, '/pos');
      await dismissMessage(app);
      await closePayment(app);
      await emptyCart(app);

      if (point === 'customer-write' || point === 'customer-push' || rnd.chance(0.03)) {
        const name = `Client Soak ${customers.length + 1}`;
        const customer: IntendedCustomer = { name, recorded: false };
        customers.push(customer);
        if (point === 'customer-write') {
          await addCustomer(app, name, async () => {
            await waitFor(
              () => clickWhere(app, '[role="dialog"] button', 'Ajouter', 'is'),
              10_000,
              '"Ajouter" pressed',
            );
            await sleep(rnd.int(0, 25));
          });
          await kill();
          await restart();
          customer.recorded = customerAtTill(app, name) !== null;
          met[point] += 1;
          log(
            `customer ${name}: killed during the write, ${customer.recorded ? '' : 'not '}recorded`,
          );
        } else if (point === 'customer-push') {
          const after = rnd.chance(0.5);
          await control('POST', 'faults', { path: APPLY, stall: true, after });
          await addCustomer(app, name);
          await waitFor(() => customerAdded(app, name), 15_000, `${name} added`);
          customer.recorded = true;
          if (after)
            await waitFor(
              async () => customerReceived(await platformOperations(), name),
              20_000,
              `${name} at the platform`,
            ).catch(() => undefined);
          else await sleep(rnd.int(50, 400));
          const held = customerAtTill(app, name)?.status === 'pending';
          const received = customerReceived(await platformOperations(), name);
          await kill();
          if (held && received === after) met[point] += 1;
          else log(`customer ${name}: the push was not held as planned at the kill`);
          await restart();
          log(`customer ${name}: killed during its push (${after ? 'applied' : 'not applied'})`);
        } else {
          await addCustomer(app, name);
          await waitFor(() => customerAdded(app, name), 15_000, `${name} added`);
          customer.recorded = true;
          await dismissMessage(app);
        }
        await waitForPath(app, '/pos');
        await dismissMessage(app);
        await closePayment(app);
        await emptyCart(app);
      }

      const cart = await fillCart(app, rnd, { plain, configurable }, reference, quick);
      const { total, payments } = await openPayment(app, rnd, reference, quick);
      const accountId = (label: string) => reference.accounts.find((a) => a.label === label)!.id;

      if (point === 'push' || point === 'recovery')
        await control('POST', 'faults', { path: APPLY, stall: true });
      if (point === 'push-applied')
        await control('POST', 'faults', {
          path: APPLY,
          stall: true,
          after: true,
        });
      if (point === 'pull') {
        // A tick already pulling would be held as well, and the sale's push, queued behind it,
        // would never start: the pull is held only once the till is between syncs.
        await waitFor(async () => !(await syncing(app)), 30_000, 'the sync to end').catch(
          () => undefined,
        );
        await control('POST', 'faults', { path: CHANGES, stall: true });
      }

      const referencesBefore = localReferences(app);
      if (point === 'write') {
        // "Terminer" pressed and the application killed a moment later, while the press is on
        // its way or the sale's transaction runs.
        await pay(app, payments, total, async () => {
          await waitFor(() => pressTerminer(app, false), 15_000, '"Terminer" enabled');
          void pressTerminer(app, true).catch(() => undefined);
          await sleep(rnd.int(0, 25));
        });
      } else {
        await pay(app, payments, total);
      }
      const done: IntendedSale = {
        index: i,
        reference: null,
        ...cart,
        total,
        payments: payments.map((p) => ({
          accountId: accountId(p.label),
          amount: p.amount,
        })),
      };
      intended.push(done);

      if (point === 'write') {
        // Right after "Terminer": the sale's transaction may or may not have been written.
        const seen = await saleShown(app).catch(() => null);
        await kill();
        met[point] += 1;
        await restart();
        const found = [...localReferences(app)].filter((r) => !referencesBefore.has(r));
        done.reference = seen ?? found[0] ?? null;
        log(
          `sale ${i + 1}: killed during the write, ${found.length ? `recorded as ${found[0]}` : 'not recorded'}`,
        );
        return;
      }

      done.reference = await waitFor(() => saleShown(app), 20_000, `the sale ${i + 1} recorded`);
      if (!point || point === 'customer-write' || point === 'customer-push') {
        log(`sale ${i + 1}: ${done.reference}${offline ? ' (offline)' : ''}`);
        return;
      }
      const ref = done.reference;
      if (point === 'push') {
        // The sale's own sync sends it now, and the platform holds the request.
        await sleep(rnd.int(100, 600));
        const status = orderStatus(app, ref);
        if (status === 'pending') met[point] += 1;
        else log(`sale ${i + 1}: ${status} at the kill, not held in its push`);
      } else if (point === 'push-applied') {
        // Applied at the platform; the answer is held, so the till has not seen it.
        const applied = await waitFor(() => orderReceived(ref), 20_000, 'the push').catch(
          () => false,
        );
        if (applied && orderStatus(app, ref) === 'pending') met[point] += 1;
        else log(`sale ${i + 1}: the push had not reached the platform at the kill`);
      } else if (point === 'pull') {
        // Pushed, then the pull is held.
        const pushed = await waitFor(() => orderReceived(ref), 20_000, 'the push').catch(
          () => false,
        );
        await sleep(rnd.int(50, 400));
        if (pushed) met[point] += 1;
      } else if (point === 'push-batches') {
        // The batches before the held one answered: the till has resolved them.
        const left = batches.pending - batches.skip * PUSH_BATCH;
        const cut = await waitFor(
          // The sale adds its order and payments (and maybe a customer) behind the stretch.
          () => pendingOperations(app) <= left + 4 && pendingOperations(app) > 0,
          30_000,
          'the first batches resolved',
        ).catch(() => false);
        await sleep(rnd.int(20, 200));
        const received = receivedCount(await platformOperations()) - batches.received;
        const pending = pendingOperations(app);
        if (cut && received >= batches.skip * PUSH_BATCH && pending > 0) met[point] += 1;
        else
          log(
            `sale ${i + 1}: the push of ${batches.pending} operations was not cut as planned ` +
              `(${pending} still pending, the badge reads "${await badge(app)}": ` +
              `${await syncError(app)})`,
          );
        log(
          `sale ${i + 1}: ${ref}, killed during a push of ${batches.pending} operations after ` +
            `${received} reached the platform`,
        );
        await kill();
        await restart();
        return;
      }
      if (point === 'recovery') {
        // The sale waits in the outbox (its push held) when the store is damaged in a way that
        // leaves the outbox readable; an unreadable store is damaged only once all was sent,
        // since nothing could carry its work over.
        const damage: Damage = rnd.chance(0.5) ? 'page' : 'header';
        if (damage === 'header') {
          await control('DELETE', 'faults');
          await waitFor(
            async () => {
              if (pendingOperations(app) === 0) return true;
              await pressSync(app).catch(() => undefined);
              await sleep(300);
              return false;
            },
            60_000,
            'everything sent',
          ).catch((e) => log(String(e)));
        }
        await kill();
        await control('DELETE', 'faults');
        damageStore(configDir, damage);
        const delay = rnd.int(0, 400);
        const landed = await killDuringRecovery(home, configDir, env, delay);
        if (landed) met[point] += 1;
        else log(`sale ${i + 1}: the start never moved the damaged store aside`);
        await restart();
        log(
          `sale ${i + 1}: ${ref}, store damaged (${damage}), killed ${delay} ms into its recovery`,
        );
        return;
      }
      await kill();
      await restart();
      log(`sale ${i + 1}: ${ref}, killed during ${point}`);
    };

    // A sale the soak itself could not finish (a screen it did not recognise in time) is given
    // up: the till starts again and the soak goes on; what the till recorded of it still counts.
    // Many of them end the run.
    const attempt = async (point: KillPoint | null, offline: boolean, quick = false) => {
      try {
        await sale(point, offline, quick);
      } catch (e) {
        saleErrors.push(`sale ${made}: ${(e as Error).message}`);
        log(`sale ${made}: given up: ${(e as Error).message}`);
        if (saleErrors.length > 10) throw e;
        await kill();
        await restart();
      }
    };

    // Ordinary sales: online, with offline stretches of one to four sales now and then.
    const ordinary = async (count: number) => {
      for (let n = 0; n < count; n++) {
        if (offlineLeft === 0 && made > 0 && rnd.chance(0.08)) offlineLeft = rnd.int(1, 4);
        const offline = offlineLeft > 0;
        if (offline) offlineLeft -= 1;
        await attempt(null, offline);
      }
    };

    for (const segment of plan.segments) {
      await ordinary(segment.gap);
      if (segment.kill === 'push-batches') {
        // Offline until the outbox holds more than two batches.
        for (let n = 0; n < stretch && pendingOperations(app) <= 2 * PUSH_BATCH; n++)
          await attempt(null, true, true);
      }
      offlineLeft = 0;
      await attempt(segment.kill, false);
    }
    await ordinary(options.sales - made);

    // Back online for good; sync until nothing is left to send (bounded).
    await setOffline(false);
    await control('DELETE', 'faults');
    await waitFor(
      async () => {
        const [left] = rows<{ n: number }>(
          app,
          "SELECT (SELECT count(*) FROM _outbox WHERE status = 'pending') + " +
            "(SELECT count(*) FROM orders WHERE source = 'POS' AND _sync_status = 'pending') AS n",
        );
        if (left.n === 0) return true;
        await pressSync(app).catch(() => undefined);
        await sleep(1_000);
        return false;
      },
      180_000,
      'the sync to finish',
    ).catch((e) => log(String(e)));
    // One more run: the last push's pull brings the platform's rows back.
    await pressSync(app).catch(() => undefined);
    await settleSync(app, 5_000);

    const [failed] = rows<{ n: number }>(
      app,
      "SELECT count(*) AS n FROM _outbox WHERE status IN ('failed', 'conflict')",
    );
    const aside = asideStores(configDir);
    const asideOrders = aside.map((file) => {
      try {
        return tillOrders(file, path.basename(file));
      } catch {
        return []; // a store whose header was overwritten reads as nothing
      }
    });
    const names = (file: string, readonly: boolean) => {
      try {
        return rowsIn<{ name: string }>(
          file,
          "SELECT name FROM customers WHERE name LIKE 'Client Soak %'",
          readonly,
        ).map((r) => r.name);
      } catch {
        return [];
      }
    };
    const platform = await platformLedger();
    const figures = compareLedgers({
      intended,
      till: mergeTillStores(tillOrders(storeOf(configDir)), asideOrders),
      platformOrders: platform.orders,
      platformPayments: platform.payments,
    });
    const { faults: customerFaults, ...customerFigures } = compareCustomers({
      intended: customers,
      tillNames: [...names(storeOf(configDir), false), ...aside.flatMap((f) => names(f, true))],
      platformNames: platform.customerNames,
    });
    return {
      ...figures,
      ...customerFigures,
      faults: [...figures.faults, ...customerFaults],
      sales: made,
      salesOffline,
      kills: Object.fromEntries(
        KILL_POINTS.map((p) => [p, { planned: plan.planned[p], met: met[p] }]),
      ) as SoakReport['kills'],
      storesMovedAside: aside.length,
      saleErrors,
      signInsLost,
      deviceCodes: [
        ...new Set(
          intended.flatMap((s) => {
            const code = /^#POS_([A-Z2-9]+)_\d+$/.exec(s.reference ?? '')?.[1];
            return code ? [code] : [];
          }),
        ),
      ],
      failedOperations: failed.n,
      wallSeconds: Math.round((Date.now() - started) / 1000),
      seed: options.seed,
    };
  } finally {
    await control('DELETE', 'faults').catch(() => undefined);
    await app.stop().catch(() => undefined);
    rmSync(home, { recursive: true, force: true });
  }
}

// The kill points that were planned and never met.
export function killsNotMet(report: SoakReport): KillPoint[] {
  return KILL_POINTS.filter((p) => report.kills[p].planned > 0 && report.kills[p].met === 0);
}

export function soakFailed(report: SoakReport): boolean {
  return (
    report.lost +
      report.duplicated +
      report.paymentsDuplicated +
      report.different +
      report.referencesReused +
      report.customersLost +
      report.customersDuplicated +
      report.signInsLost +
      killsNotMet(report).length >
    0
  );
}

export function formatReport(r: SoakReport): string {
  const total = (key: 'planned' | 'met') => KILL_POINTS.reduce((n, p) => n + r.kills[p][key], 0);
  const notMet = killsNotMet(r);
  return [
    `seed: ${r.seed}`,
    `sales made: ${r.sales} (${r.salesOffline} offline)`,
    `sales recorded at the till: ${r.recordedAtTill}`,
    `sales not confirmed, not recorded: ${r.notConfirmedNotRecorded}`,
    `orders at the platform: ${r.ordersAtPlatform}`,
    `sales lost: ${r.lost}`,
    `orders duplicated: ${r.duplicated}`,
    `payments duplicated: ${r.paymentsDuplicated}`,
    `orders different from the till's: ${r.different}`,
    `references given to two sales: ${r.referencesReused}`,
    `orders not synced at the end: ${r.notSynced}`,
    `customers recorded at the till: ${r.customersRecorded}`,
    `customers at the platform: ${r.customersAtPlatform}`,
    `customers lost: ${r.customersLost}`,
    `customers duplicated: ${r.customersDuplicated}`,
    `operations failed: ${r.failedOperations}`,
    `stores moved aside: ${r.storesMovedAside}`,
    `sales the soak gave up: ${r.saleErrors.length}`,
    `kills: ${total('met')} met of ${total('planned')} planned`,
    `  ${'point'.padEnd(16)}${'planned'.padStart(8)}${'met'.padStart(6)}`,
    ...KILL_POINTS.map(
      (p) =>
        `  ${p.padEnd(16)}${String(r.kills[p].planned).padStart(8)}${String(r.kills[p].met).padStart(6)}`,
    ),
    ...(notMet.length ? [`kill points never met: ${notMet.join(', ')}`] : []),
    `sessions lost on restart: ${r.signInsLost}`,
    `device codes in the references: ${r.deviceCodes.length} (${r.deviceCodes.join(', ')})`,
    `wall time: ${r.wallSeconds} s`,
    ...r.faults.map((f) => `fault: ${f}`),
    ...r.saleErrors.map((e) => `given up: ${e}`),
  ].join('\n');
}
