// The soak of the sale ledger: sales made at the real till against the simulator in strict mode
// (an operation is replayed by its op_id only, as on a platform with standard idempotency keys),
// some offline, with the application killed (SIGKILL) during a sale's write, during a push
// (before the platform applies it, and after it applied it but before the till heard the
// answer) and during a pull, then started again. At the end the sync is let finish and the
// till's orders are compared with the platform's and with what the cashier sold.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { gridFilled, openTill, pressSync, scan, signIn, waitForPath } from '../driver';
import { clearKeyring, exitOf, launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR, PLATFORM_URL } from '../paths';
import { control } from '../platform';
import {
  compareLedgers,
  type IntendedLine,
  type IntendedSale,
  type LedgerFigures,
  type PlatformOrder,
  type PlatformPayment,
  type TillOrder,
} from './ledger';

export type KillMoment = 'write' | 'push' | 'push-applied' | 'pull';
export const KILL_MOMENTS: KillMoment[] = ['write', 'push', 'push-applied', 'pull'];

export interface SoakOptions {
  sales: number;
  kills: number;
  seed: number;
  // Progress lines; nothing by default.
  log?: (line: string) => void;
  // Runs the sign-in (the loopback port of a sign-in is fixed: a caller may serialise it).
  aroundSignIn?: <T>(signIn: () => Promise<T>) => Promise<T>;
}

export interface SoakReport extends LedgerFigures {
  sales: number;
  salesOffline: number;
  kills: Record<KillMoment, number>;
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

function rows<T>(app: RunningApp, query: string): T[] {
  const out = execFileSync('sqlite3', ['-json', path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
  return out ? (JSON.parse(out) as T[]) : [];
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

// Clicks the first visible, enabled element matching `selector` whose text (spaces folded)
// satisfies `text`; false when there is none yet.
function clickWhere(
  app: RunningApp,
  selector: string,
  text: string,
  mode: 'is' | 'starts' | 'ends',
) {
  return app.page.evaluate(
    (selector, text, mode) => {
      const el = Array.from(document.querySelectorAll<HTMLElement>(selector)).find((e) => {
        const t = e.textContent?.replace(/\s+/g, ' ').trim() ?? '';
        const hit =
          mode === 'is' ? t === text : mode === 'starts' ? t.startsWith(text) : t.endsWith(text);
        return hit && e.offsetParent !== null && !(e as HTMLButtonElement).disabled;
      });
      if (!el) return false;
      el.click();
      return true;
    },
    selector,
    text,
    mode,
  );
}

async function click(
  app: RunningApp,
  selector: string,
  text: string,
  mode: 'is' | 'starts' | 'ends' = 'is',
) {
  await waitFor(
    () => clickWhere(app, selector, text, mode),
    15_000,
    `${selector} reading "${text}"`,
  );
}

interface CartState {
  lines: { title: string; quantity: number }[];
}

function cartState(app: RunningApp): Promise<CartState> {
  return app.page.evaluate(() => ({
    lines: Array.from(document.querySelectorAll('ul[aria-label="Lignes du panier"] > li')).map(
      (li) => ({
        title: li.querySelector('p[title]')?.getAttribute('title') ?? '',
        quantity: Number(li.querySelector('span.tabular-nums')?.textContent ?? '0'),
      }),
    ),
  }));
}

const units = (c: CartState) => c.lines.reduce((n, l) => n + l.quantity, 0);

// A cart with nothing in it: no line, no discount, no tax (a cart that comes back after a kill
// keeps what the unfinished sale had).
async function emptyCart(app: RunningApp) {
  await waitFor(
    async () => {
      const left = await app.page.evaluate(() => {
        const b = document.querySelector<HTMLButtonElement>(
          'ul[aria-label="Lignes du panier"] button[aria-label^="Supprimer "], ' +
            'ul[aria-label="Lignes du panier"] button[aria-label^="Diminuer "], ' +
            '[aria-label="Panier"] li button[aria-label^="Retirer "]',
        );
        b?.click();
        return b !== null;
      });
      if (!left) return true;
      await sleep(50);
      return false;
    },
    20_000,
    'an empty cart',
  );
}

// Picks options in the open option dialog: one choice in each required group, maybe one in
// the others. Returns the option ids chosen.
async function chooseOptions(app: RunningApp, rnd: Random): Promise<string[]> {
  await app.page.waitForSelector('[role="dialog"] form fieldset', {
    timeout: 15_000,
  });
  const groups = await app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="dialog"] form fieldset')).map((f) => ({
      required: !!f.querySelector('legend .text-red-600'),
      count: f.querySelectorAll('input').length,
    })),
  );
  const picks: [number, number][] = [];
  groups.forEach((g, i) => {
    if (g.required || rnd.chance(0.5)) picks.push([i, rnd.int(0, g.count - 1)]);
  });
  await app.page.evaluate((picks) => {
    const sets = Array.from(document.querySelectorAll('[role="dialog"] form fieldset'));
    for (const [g, o] of picks) sets[g].querySelectorAll('input')[o].click();
  }, picks);
  const names = await app.page.evaluate((picks) => {
    const sets = Array.from(document.querySelectorAll('[role="dialog"] form fieldset'));
    return picks.map(
      ([g, o]) => sets[g].querySelectorAll('label')[o].querySelector('span')?.textContent ?? '',
    );
  }, picks);
  await click(app, '[role="dialog"] button[type="submit"]', 'Ajouter — ', 'starts');
  await app.page.waitForSelector('[role="dialog"] form fieldset', {
    hidden: true,
    timeout: 15_000,
  });
  return names;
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

// Opens a picker ("Ajouter une remise" / "Ajouter une taxe"), ticks `count` random entries and
// closes it; the titles ticked.
async function pickOffers(
  app: RunningApp,
  rnd: Random,
  addLabel: string,
  count: number,
): Promise<string[]> {
  await click(app, 'button', addLabel);
  await app.page.waitForSelector('[role="dialog"] input[type="checkbox"]', {
    timeout: 15_000,
  });
  const titles = await app.page.evaluate(
    (wanted, seed) => {
      const labels = Array.from(document.querySelectorAll('[role="dialog"] label')).filter((l) =>
        l.querySelector('input[type="checkbox"]'),
      );
      const chosen: string[] = [];
      let s = seed;
      while (chosen.length < Math.min(wanted, labels.length)) {
        s = (s * 1103515245 + 12345) % 2147483648;
        const label = labels[s % labels.length];
        const title = label.querySelector('span span')?.textContent ?? '';
        if (chosen.includes(title)) continue;
        (label.querySelector('input') as HTMLInputElement).click();
        chosen.push(title);
      }
      return chosen;
    },
    count,
    rnd.int(1, 1_000_000),
  );
  await click(app, '[role="dialog"] button', 'Terminer');
  await app.page.waitForSelector('[role="dialog"]', {
    hidden: true,
    timeout: 15_000,
  });
  return titles;
}

// Writes an amount into the payment dialog's field as React sees typed text.
async function setAmount(app: RunningApp, amount: number) {
  await app.page.evaluate((text) => {
    const input = document.querySelector<HTMLInputElement>('#payment-amount')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, String(amount));
  await waitFor(
    () =>
      app.page.evaluate(
        (t) => document.querySelector<HTMLInputElement>('#payment-amount')?.value === t,
        String(amount),
      ),
    5_000,
    'the amount typed',
  );
}

// Totals carry hundredths (a tax of 19,25 % on 1 300 FCFA is 1 550,25), and the field shows
// what is due to the hundredth: a float difference such as 17 677,760000000002 must read as it.
const hundredths = (amount: number) => Math.round(amount * 100) / 100;

const amountValue = (app: RunningApp) =>
  app.page.evaluate(() => {
    const text = document.querySelector<HTMLInputElement>('#payment-amount')?.value ?? '';
    return Number(text.replace(/[\s\u202f\u00a0]/g, '').replace(',', '.'));
  });

async function chooseAccount(app: RunningApp, label: string) {
  await click(app, '[role="radio"]', label, 'ends');
  await waitFor(
    () =>
      app.page.evaluate(
        (label) =>
          Array.from(document.querySelectorAll('[role="radio"]')).some(
            (r) =>
              r.getAttribute('aria-checked') === 'true' &&
              (r.textContent ?? '').trim().endsWith(label),
          ),
        label,
      ),
    5_000,
    `the account ${label} chosen`,
  );
}

async function setSwitch(app: RunningApp, label: string, on: boolean) {
  await app.page.evaluate(
    (label, on) => {
      const input = Array.from(
        document.querySelectorAll<HTMLInputElement>('input[role="switch"]'),
      ).find((i) => i.closest('label')?.textContent?.includes(label));
      if (input && input.checked !== on) input.click();
    },
    label,
    on,
  );
}

function saleMessage(app: RunningApp): Promise<string | null> {
  return app.page.evaluate(() => {
    const text = document.querySelector('[data-testid="till-message"] span')?.textContent ?? '';
    const m = /^Vente (\S+) enregistrée(?: hors ligne)?\.$/.exec(text);
    return m ? m[1] : null;
  });
}

// Whether the payment dialog's "Terminer" can be pressed; presses it when `press`.
function pressTerminer(app: RunningApp, press: boolean): Promise<boolean> {
  return app.page.evaluate((press) => {
    const button = Array.from(document.querySelectorAll('button')).find(
      (b) => b.textContent?.trim() === 'Terminer' && !b.disabled && b.offsetParent !== null,
    );
    if (button && press) button.click();
    return button !== undefined;
  }, press);
}

async function closePayment(app: RunningApp) {
  if (!(await app.page.$('#payment-amount'))) return;
  await click(app, '[role="dialog"] button', 'Fermer');
  await app.page.waitForSelector('#payment-amount', { hidden: true, timeout: 10_000 });
}

const tillText = (app: RunningApp) =>
  app.page.evaluate(
    () => document.querySelector('[data-testid="till-message"] span')?.textContent ?? '',
  );

async function dismissMessage(app: RunningApp) {
  await app.page.evaluate(() =>
    document.querySelector<HTMLButtonElement>('button[aria-label="Fermer le message"]')?.click(),
  );
}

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

function tillOrders(app: RunningApp): TillOrder[] {
  const orders = rows<any>(
    app,
    `SELECT id, json_extract(metadata, '$.offline_reference') AS ref, amount, subtotal, discount_total,
            tax_total, _sync_status FROM orders WHERE source = 'POS' AND company_id = '${COMPANY}'`,
  );
  const lines = rows<any>(app, 'SELECT order_id, variant_id, price, quantity FROM order_products');
  const payments = rows<any>(
    app,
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
  }));
}

// The rows the platform made from the till's operations: every first application (a replay
// makes nothing), read back as the platform now holds them.
async function platformLedger(): Promise<{
  orders: PlatformOrder[];
  payments: PlatformPayment[];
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
  return { orders, payments };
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
): Promise<Pick<IntendedSale, 'lines' | 'discountIds' | 'taxIds'>> {
  const { plain, configurable } = catalogue;
  const count = rnd.int(1, 5);
  const lines: IntendedLine[] = [];
  const used = new Set<string>();
  for (let n = 0; n < count; n++) {
    const withOptions = configurable.length > 0 && rnd.chance(0.2);
    const pool = (withOptions ? configurable : plain).filter((p) => !used.has(p.variant_id));
    if (pool.length === 0) continue;
    const product = rnd.pick(pool);
    used.add(product.variant_id);
    const before = await cartState(app);
    // A scan the till did not take (its catalogue still loading after a start) is made again,
    // as a cashier would.
    for (let attempt = 1; ; attempt++) {
      await scan(app, product.barcode);
      const taken = await waitFor(
        async () =>
          (await cartState(app)).lines.length > before.lines.length ||
          (product.configurable && (await app.page.$('[role="dialog"] form fieldset')) !== null),
        5_000,
        'the scan taken',
      ).catch(() => false);
      if (taken) break;
      // A scan read as typed keys ends with Enter, which opens the payment once the cart
      // has lines: close it before trying again.
      await closePayment(app);
      if ((await cartState(app)).lines.length > before.lines.length) break;
      if (attempt === 3)
        throw new Error(
          `${product.title} (${product.barcode}) not added; the till says "${await tillText(app)}"`,
        );
    }
    let optionIds: string[] = [];
    if (product.configurable) {
      const names = await chooseOptions(app, rnd);
      optionIds = names.map(
        (name) => reference.options.get(`${product.product_id}|${name}`) ?? name,
      );
    }
    await waitFor(
      async () => (await cartState(app)).lines.length > before.lines.length,
      15_000,
      `${product.title} in the cart`,
    );
    const quantity = rnd.chance(0.3) ? rnd.int(2, 3) : 1;
    const beforeTitles = new Set(before.lines.map((l) => l.title));
    const added = (await cartState(app)).lines.find((l) => !beforeTitles.has(l.title))!;
    for (let q = 1; q < quantity; q++) {
      const want = units(await cartState(app)) + 1;
      await app.page.evaluate((title) => {
        document
          .querySelector<HTMLButtonElement>(`button[aria-label="Augmenter ${CSS.escape(title)}"]`)
          ?.click();
      }, added.title);
      await waitFor(
        async () => units(await cartState(app)) >= want,
        10_000,
        `quantity of ${added.title}`,
      );
    }
    // What the cart shows is what the cashier sells (a scan taken twice counts twice).
    const shown = (await cartState(app)).lines.find((l) => l.title === added.title);
    lines.push({
      productId: product.product_id,
      variantId: product.variant_id,
      quantity: shown?.quantity ?? quantity,
      optionIds,
    });
  }

  const discountIds: string[] = [];
  if (reference.discounts.length > 0 && rnd.chance(0.25)) {
    for (const title of await pickOffers(app, rnd, 'Ajouter une remise', 1))
      discountIds.push(reference.discounts.find((d) => d.title === title)?.id ?? title);
  }
  const taxIds: string[] = [];
  if (reference.taxes.length > 0 && rnd.chance(0.25)) {
    for (const name of await pickOffers(app, rnd, 'Ajouter une taxe', rnd.int(1, 2)))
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
): Promise<{ total: number; payments: PlannedPayment[] }> {
  await click(app, 'button', 'Encaisser');
  await app.page.waitForSelector('#payment-amount', { timeout: 15_000 });
  await setSwitch(app, 'Imprimer le reçu', false);
  const total = await amountValue(app);
  const shown = await app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[role="radio"]')).map((r) =>
      (r.textContent ?? '').trim(),
    ),
  );
  const accounts = reference.accounts
    .filter((a) => shown.some((t) => t.endsWith(a.label)))
    .map((a) => a.label);
  const payments: PlannedPayment[] = [];
  if (total > 1 && rnd.chance(0.35)) {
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
  finish: () => Promise<void> = () => click(app, 'button', 'Terminer'),
) {
  for (const p of payments) {
    await chooseAccount(app, p.label);
    await setAmount(app, p.typed);
    if (p.split) {
      await setSwitch(app, 'Continuer avec un autre moyen de paiement', true);
      await click(app, 'button', 'Ajouter un paiement');
      await waitFor(
        async () => (await amountValue(app)) === hundredths(total - p.amount),
        5_000,
        'the rest due',
      );
    } else {
      await finish();
    }
  }
}

interface Plan {
  offline: boolean[];
  kills: Map<number, KillMoment>;
}

// Offline stretches of one to four sales, and the kills: at sales made online (a push or a pull
// needs the platform), each moment in turn so that a short run meets them all.
function plan(options: SoakOptions, rnd: Random): Plan {
  const offline: boolean[] = [];
  while (offline.length < options.sales) {
    if (offline.length > 0 && rnd.chance(0.08)) {
      for (let n = rnd.int(1, 4); n > 0 && offline.length < options.sales; n--) offline.push(true);
      // A stretch ends with a sale online, which finds the platform back.
      if (offline.length < options.sales) offline.push(false);
    } else offline.push(false);
  }
  const online = offline.flatMap((o, i) => (o ? [] : [i]));
  const chosen: number[] = [];
  while (chosen.length < Math.min(options.kills, online.length)) {
    const i = rnd.pick(online);
    if (!chosen.includes(i)) chosen.push(i);
  }
  chosen.sort((a, b) => a - b);
  const start = rnd.int(0, KILL_MOMENTS.length - 1);
  return {
    offline,
    kills: new Map(chosen.map((i, k) => [i, KILL_MOMENTS[(start + k) % KILL_MOMENTS.length]])),
  };
}

export async function runSoak(options: SoakOptions): Promise<SoakReport> {
  const started = Date.now();
  const log = options.log ?? (() => undefined);
  const rnd = random(options.seed);
  const { offline, kills } = plan(options, rnd);
  const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };
  // A fresh home starts from an empty keyring: a session an earlier run left there would be
  // restored and the till would never show the sign-in it waits for.
  clearKeyring();
  const home = newHome();
  const intended: IntendedSale[] = [];
  const killsDone: Record<KillMoment, number> = {
    write: 0,
    push: 0,
    'push-applied': 0,
    pull: 0,
  };
  let signInsLost = 0;

  await control('POST', 'reset');
  await control('DELETE', 'faults');
  await control('POST', 'apply-mode', { strict: true });
  await control('DELETE', 'operations');

  await stockUp();
  let app = await launchApp({ home, env });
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

    const restart = async () => {
      await control('DELETE', 'faults');
      app = await launchApp({ home, env });
      await waitFor(
        () => ['/dashboard', '/login', '/pos'].includes(new URL(app.page.url()).pathname),
        30_000,
        'a screen after the restart',
      );
      if (new URL(app.page.url()).pathname === '/login') {
        signInsLost += 1;
        log('the session did not survive the restart: signing in again');
        await around(() => signIn(app, 'usr_1'));
      }
      if (new URL(app.page.url()).pathname !== '/pos') await openTill(app);
      await waitFor(() => gridFilled(app), 30_000, 'the catalogue on screen');
      // The scanner's keys are timed: let the start's work settle first.
      await sleep(1_000);
    };

    const kill = async (moment: KillMoment) => {
      app.process.kill('SIGKILL');
      await exitOf(app.process);
      await app.browser.disconnect().catch(() => undefined);
      killsDone[moment] += 1;
    };

    let wasOffline = false;
    for (let i = 0; i < options.sales; i++) {
      const moment = kills.get(i);
      if (offline[i] !== wasOffline) {
        if (offline[i])
          await control('POST', 'faults', {
            path: SYNC_ROUTES,
            count: 1_000_000,
            status: 503,
          });
        else await control('DELETE', 'faults');
        wasOffline = offline[i];
      }

      await waitForPath(app, '/pos');
      await dismissMessage(app);
      await closePayment(app);
      await emptyCart(app);

      const cart = await fillCart(app, rnd, { plain, configurable }, reference);
      const { total, payments } = await openPayment(app, rnd, reference);
      const accountId = (label: string) => reference.accounts.find((a) => a.label === label)!.id;

      if (moment === 'push') await control('POST', 'faults', { path: APPLY, stall: true });
      if (moment === 'push-applied')
        await control('POST', 'faults', {
          path: APPLY,
          stall: true,
          after: true,
        });
      if (moment === 'pull') await control('POST', 'faults', { path: CHANGES, stall: true });

      const referencesBefore = localReferences(app);
      if (moment === 'write') {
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
      const sale: IntendedSale = {
        index: i,
        reference: null,
        ...cart,
        total,
        payments: payments.map((p) => ({ accountId: accountId(p.label), amount: p.amount })),
      };
      intended.push(sale);

      if (moment === 'write') {
        // Right after "Terminer": the sale's transaction may or may not have been written.
        const seen = await saleMessage(app).catch(() => null);
        await kill(moment);
        await restart();
        const found = [...localReferences(app)].filter((r) => !referencesBefore.has(r));
        sale.reference = seen ?? found[0] ?? null;
        log(
          `sale ${i + 1}: killed during the write, ${found.length ? `recorded as ${found[0]}` : 'not recorded'}`,
        );
        continue;
      }

      sale.reference = await waitFor(() => saleMessage(app), 20_000, `the sale ${i + 1} recorded`);
      if (!moment) {
        log(`sale ${i + 1}: ${sale.reference}${offline[i] ? ' (offline)' : ''}`);
        continue;
      }
      if (moment === 'push') {
        // The sale's own sync sends it now, and the platform holds the request.
        await sleep(rnd.int(200, 1200));
      } else if (moment === 'push-applied') {
        // Applied at the platform; the answer is held, so the till has not seen it.
        const applied = await waitFor(
          () => orderReceived(sale.reference!),
          20_000,
          'the push at the platform',
        ).catch(() => false);
        if (!applied) log(`sale ${i + 1}: the push had not reached the platform at the kill`);
      } else {
        // Pushed, then the pull is held.
        await waitFor(
          () => orderReceived(sale.reference!),
          20_000,
          'the push at the platform',
        ).catch(() => undefined);
        await sleep(rnd.int(100, 800));
      }
      await kill(moment);
      await restart();
      log(`sale ${i + 1}: ${sale.reference}, killed during ${moment}`);
    }

    // Back online for good; sync until nothing is left to send (bounded).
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
        await sleep(2_000);
        return false;
      },
      180_000,
      'the sync to finish',
    ).catch((e) => log(String(e)));
    // One more run: the last push's pull brings the platform's rows back.
    await pressSync(app).catch(() => undefined);
    await sleep(1_500);

    const [failed] = rows<{ n: number }>(
      app,
      "SELECT count(*) AS n FROM _outbox WHERE status IN ('failed', 'conflict')",
    );
    const platform = await platformLedger();
    const figures = compareLedgers({
      intended,
      till: tillOrders(app),
      platformOrders: platform.orders,
      platformPayments: platform.payments,
    });
    return {
      ...figures,
      sales: options.sales,
      salesOffline: offline.filter(Boolean).length,
      kills: killsDone,
      signInsLost,
      deviceCodes: [
        ...new Set(
          intended.flatMap((sale) => {
            const code = /^#POS_([A-Z2-9]+)_\d+$/.exec(sale.reference ?? '')?.[1];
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

export function soakFailed(report: SoakReport): boolean {
  return (
    report.lost +
      report.duplicated +
      report.paymentsDuplicated +
      report.different +
      report.signInsLost >
    0
  );
}

export function formatReport(r: SoakReport): string {
  const kills = KILL_MOMENTS.map((m) => `${m} ${r.kills[m]}`).join(', ');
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
    `orders not synced at the end: ${r.notSynced}`,
    `operations failed: ${r.failedOperations}`,
    `kills: ${KILL_MOMENTS.reduce((n, m) => n + r.kills[m], 0)} (${kills})`,
    `sessions lost on restart: ${r.signInsLost}`,
    `device codes in the references: ${r.deviceCodes.length} (${r.deviceCodes.join(', ')})`,
    `wall time: ${r.wallSeconds} s`,
    ...r.faults.map((f) => `fault: ${f}`),
  ].join('\n');
}
