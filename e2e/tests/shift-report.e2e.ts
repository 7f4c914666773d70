// The shift report of a till that sold a mix (change, a split, a partial payment, a discount
// with a rate, a withholding and a fixed tax, one sale while the platform was unreachable),
// held against what a strict platform recorded: on screen, printed at a network printer, and
// exported to a file. Then the dialog at the screen sizes shops use.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { toHundredths } from '../../ui/src/lib/amounts';
import { formatReceiptAmount } from '../../ui/src/printing/receiptFormat';
import { readEscPos } from '../../ui/src/printing/testing/escposReader';
import {
  cartLines,
  cartTotals,
  clickText,
  dialogLayoutFaults,
  localSql,
  openDialogs,
  pay,
  pressButton,
  pressSync,
  resizeWindow,
  saleMessage,
  scan,
  tick,
  unnamedFields,
  waitForBadge,
} from '../driver';
import { waitFor, type RunningApp } from '../harness';
import { control } from '../platform';
import { startTill, type TillSession } from '../tillSession';
import type { TcpSink } from '../printing-sinks';

const WIDTH = 42;
const SCREENS = process.env.ORBEKA_E2E_SCREENS ?? path.join(os.tmpdir(), 'orbeka-screens');
const SIZES = [
  [1280, 800],
  [1366, 768],
  [1920, 1080],
] as const;

interface Operation {
  operation: { entity: string; payload: Record<string, unknown> };
  answer: {
    entry?: { status?: string; server_payload?: Record<string, unknown> };
  };
}

interface PlatformOrder {
  reference: string;
  subtotal: number;
  discount_total: number;
  tax_total: number;
  amount: number;
  taxes: { name: string; amount: number; is_withholding: boolean }[];
  metadata: { offline_reference?: string };
}

interface PlatformPayment {
  amount: number;
  treasury_account_label: string;
  metadata: { offline_reference?: string; change_amount?: number };
}

// What the platform applied for this device's sales.
async function platformSales(deviceCode: string) {
  const { operations } = (await control('GET', 'operations')) as {
    operations: Operation[];
  };
  const applied = (entity: string) =>
    operations
      .filter((o) => o.operation.entity === entity && o.answer.entry?.status === 'applied')
      .map((o) => o.answer.entry!.server_payload!)
      .filter((p) =>
        String(
          (p.metadata as { offline_reference?: string } | undefined)?.offline_reference,
        ).startsWith(`#POS_${deviceCode}_`),
      );
  return {
    orders: applied('orders') as unknown as PlatformOrder[],
    payments: applied('payments') as unknown as PlatformPayment[],
  };
}

const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
const cents = (n: number) => toHundredths(n);

// "10 534,5 FCFA" as the till shows it, as a number.
const amountOf = (text: string) =>
  Number(
    text
      .replace(/\s*FCFA$/, '')
      .replace(/[\s\u202f\u00a0]/g, '')
      .replace(',', '.'),
  );

// The report's rows on screen: label → figure.
function screenRows(app: RunningApp): Promise<[string, string][]> {
  return app.page.evaluate(() =>
    Array.from(document.querySelectorAll('[data-testid="shift-report"] p'))
      .map((p) => Array.from(p.querySelectorAll('span')).map((s) => s.textContent ?? ''))
      .filter((cells) => cells.length === 2)
      .map(([left, right]) => [left, right] as [string, string]),
  );
}

function screenText(app: RunningApp): Promise<string> {
  return app.page.evaluate(
    () => document.querySelector('[data-testid="shift-report"]')?.textContent ?? '',
  );
}

describe('the shift report against the platform', () => {
  let till: TillSession;
  let app: RunningApp;
  let sink: TcpSink;
  let dir: string;
  let csvPath: string;
  let deviceCode: string;

  beforeAll(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'orbeka-report-'));
    csvPath = path.join(dir, 'rapport.csv');
    till = await startTill({
      env: { ORBEKA_SAVE_FILE_TO: csvPath },
      printer: { width: WIDTH },
    });
    ({ app, sink } = till);
    deviceCode = localSql(app, 'SELECT code FROM _device');
  }, 120_000);
  afterAll(async () => {
    await till?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('gives the platform’s figures on screen, on paper and in the export', async () => {
    const products = localSql(
      app,
      'SELECT v.barcode, v.price FROM product_variants v JOIN products p ON p.id = v.product_id ' +
        "WHERE v.company_id = 'cmp_1' AND v.barcode IS NOT NULL AND v._deleted = 0 " +
        'AND p._deleted = 0 AND p.is_active = 1 AND (v.follow_stock = 0 OR v.stock_quantity >= 10) ' +
        "AND v.price > 0 AND coalesce(p.menus, '') IN ('', '[]') " +
        "AND coalesce(p.type, '') != 'services' AND (p.shop_id = 'shp_1' OR EXISTS (SELECT 1 " +
        "FROM product_shops ps WHERE ps.product_id = p.id AND ps.shop_id = 'shp_1')) " +
        'ORDER BY v.id LIMIT 4',
    )
      .split('\n')
      .map((row) => {
        const [barcode, price] = row.split('|');
        return { barcode, price: Number(price) };
      });
    const account = (type: string) =>
      localSql(
        app,
        `SELECT label FROM treasury_accounts WHERE company_id = 'cmp_1' AND _deleted = 0 AND type LIKE '%${type}%' ` +
          "AND (shop_id IS NULL OR shop_id = 'shp_1') ORDER BY label LIMIT 1",
      );
    const cash = account('cash');
    const card = account('card');
    const mobile = account('mobile');
    const [a, b, c, d] = products;
    // The product in the cart before the payment: a scan read before the catalogue is ready
    // adds nothing.
    const ring = async (barcode: string) => {
      await waitFor(
        async () => {
          await scan(app, barcode);
          return waitFor(async () => (await cartLines(app)).length > 0, 3_000, 'a line').then(
            () => true,
            () => false,
          );
        },
        30_000,
        `${barcode} in the cart`,
      );
    };

    // Cash with change.
    await ring(a.barcode);
    await pay(app, [{ account: cash, amount: String(a.price + 1500) }]);
    await saleMessage(app, /#POS_\w{4}_1/);
    // Split between a card and cash.
    await ring(b.barcode);
    await pay(app, [
      { account: card, amount: String(Math.floor(b.price / 3)), split: true },
      { account: cash },
    ]);
    await saleMessage(app, /#POS_\w{4}_2/);
    // Partly paid.
    await ring(c.barcode);
    await pay(app, [{ account: mobile, amount: String(Math.floor(c.price / 2)) }]);
    await saleMessage(app, /#POS_\w{4}_3/);
    // A discount, a rate, a withholding and a fixed tax.
    await ring(d.barcode);
    await waitFor(async () => (await cartTotals(app))['Sous-total'] !== undefined, 15_000, 'd');
    await pressButton(app, 'Ajouter une remise');
    await tick(app, 'Bienvenue −10 %');
    await pressButton(app, 'Terminer', true);
    await pressButton(app, 'Ajouter une taxe');
    for (const tax of ['TVA 19,25 %', 'Précompte 2,2 %', 'Timbre fiscal']) await tick(app, tax);
    await pressButton(app, 'Terminer', true);
    await pay(app, [{ account: cash, amount: '1000000' }]);
    await saleMessage(app, /#POS_\w{4}_4/);
    // One sale while the platform cannot be reached.
    await control('POST', 'faults', {
      path: '/oauth/connect/sync/*',
      drop: true,
      count: 100_000,
    });
    await ring(a.barcode);
    await pay(app, [{ account: cash }]);
    await saleMessage(app, /#POS_\w{4}_5/);
    await waitForBadge(app, /^(Hors ligne|Erreur de synchronisation)/, 30_000);

    // Offline, from the store alone: the sale still on its way is named.
    await clickText(app, 'button', 'Rapport de caisse');
    await waitFor(async () => /RAPPORT X/.test(await screenText(app)), 15_000, 'the report');
    expect(await screenText(app)).toContain(`En attente d’envoi (`);
    expect(await screenText(app)).toContain(`#POS_${deviceCode}_5`);
    await clickText(app, 'button', 'Fermer');

    await control('DELETE', 'faults');
    await pressSync(app);
    await waitFor(
      () =>
        localSql(
          app,
          "SELECT (SELECT count(*) FROM orders WHERE _sync_status != 'synced') + " +
            "(SELECT count(*) FROM payments WHERE _sync_status != 'synced')",
        ) === '0',
      60_000,
      'every sale sent',
    );

    const platform = await platformSales(deviceCode);
    expect(platform.orders).toHaveLength(5);
    const expected = {
      gross: sum(platform.orders.map((o) => o.subtotal)),
      discounts: sum(platform.orders.map((o) => o.discount_total)),
      net: sum(platform.orders.map((o) => o.amount)),
      taxes: new Map<string, number>(),
      accounts: new Map<string, number>(),
      change: sum(platform.payments.map((p) => p.metadata.change_amount ?? 0)),
      paid: sum(platform.payments.map((p) => p.amount)),
    };
    for (const o of platform.orders) {
      for (const t of o.taxes) {
        expected.taxes.set(t.name, (expected.taxes.get(t.name) ?? 0) + t.amount);
      }
    }
    for (const p of platform.payments) {
      const label = p.treasury_account_label;
      expected.accounts.set(label, (expected.accounts.get(label) ?? 0) + p.amount);
    }
    expect(expected.discounts).toBeGreaterThan(0);
    expect(expected.change).toBeGreaterThan(0);
    expect(expected.taxes.size).toBe(3);

    // On screen.
    await clickText(app, 'button', 'Rapport de caisse');
    await waitFor(
      async () => (await screenText(app)).includes('Toutes les ventes (5) ont été reçues'),
      15_000,
      'every sale received',
    );
    const rows = new Map(await screenRows(app));
    expect(rows.get('Nombre de ventes')).toBe('5');
    expect(cents(amountOf(rows.get('Ventes brutes')!))).toBe(cents(expected.gross));
    expect(cents(amountOf(rows.get('Remises')!))).toBe(-cents(expected.discounts));
    expect(cents(amountOf(rows.get('Total net')!))).toBe(cents(expected.net));
    expect(cents(amountOf(rows.get('Total encaissé')!))).toBe(cents(expected.paid));
    expect(cents(amountOf(rows.get('Monnaie rendue')!))).toBe(cents(expected.change));
    for (const [name, amount] of expected.taxes) {
      const shown = [...rows].find(([label]) => label.includes(name.replace(/ [\d,]+ %$/, '')));
      expect(shown, name).toBeDefined();
      expect(cents(amountOf(shown![1])), name).toBe(cents(amount));
    }
    expect([...rows].some(([label]) => label.startsWith('Retenue à la source'))).toBe(true);
    for (const [label, amount] of expected.accounts) {
      const shown = [...rows].find(([l]) => l.startsWith(`${label} (`));
      expect(shown, label).toBeDefined();
      expect(cents(amountOf(shown![1])), label).toBe(cents(amount));
    }
    const references = platform.orders.map((o) => o.reference);
    expect(rows.get('Première vente')).toBe(references[0]);
    expect(rows.get('Dernière vente')).toBe(`#POS_${deviceCode}_5`);

    // On paper.
    const jobsBefore = sink.jobs.length;
    await clickText(app, 'button', 'Imprimer');
    await waitFor(() => sink.jobs.length > jobsBefore, 15_000, 'the printed report');
    const paper = readEscPos(sink.jobs[sink.jobs.length - 1]);
    expect(paper.codePage).toBe(4);
    expect(paper.text[0]).toBe('RAPPORT X');
    expect(paper.drawerKicks).toBe(0);
    for (const line of paper.text) expect(line.length).toBeLessThanOrEqual(WIDTH);
    const printedRow = (label: string, amount: number) => {
      const right = formatReceiptAmount(amount, 'FCFA');
      return label + ' '.repeat(WIDTH - label.length - right.length) + right;
    };
    expect(paper.text).toContain(printedRow('TOTAL NET', expected.net));
    expect(paper.text).toContain(printedRow('Ventes brutes', expected.gross));
    expect(paper.text).toContain(printedRow('TOTAL ENCAISSE', expected.paid));
    expect(paper.text.join(' ')).toContain(`Appareil ${deviceCode}`);
    expect(paper.text.join(' ')).toContain('Toutes les ventes (5) ont ete recues');

    // In the export.
    await clickText(app, 'button', 'Exporter (CSV)');
    await waitFor(() => existsSync(csvPath), 15_000, 'the exported file');
    const csv = readFileSync(csvPath, 'utf8');
    expect(csv.charCodeAt(0)).toBe(0xfeff);
    const lines = csv
      .slice(1)
      .trimEnd()
      .split('\r\n')
      .map((l) => l.split(';'));
    expect(lines[0].slice(0, 3)).toEqual(['Type', 'Référence', 'Date']);
    const saleRows = lines.filter((l) => l[0] === 'Vente');
    const paymentRows = lines.filter((l) => l[0] === 'Paiement');
    const number = (cell: string) => Number(cell.replace(',', '.'));
    expect(saleRows.map((l) => l[1])).toEqual(references);
    expect(cents(sum(saleRows.map((l) => number(l[7]))))).toBe(cents(expected.net));
    expect(paymentRows).toHaveLength(platform.payments.length);
    expect(cents(sum(paymentRows.map((l) => number(l[9]))))).toBe(cents(expected.paid));
    expect((await textOfStatus(app)) ?? '').toBe('Rapport exporté.');
  }, 300_000);

  it('lays the dialog out at the screen sizes shops use', async () => {
    mkdirSync(SCREENS, { recursive: true });
    if (!(await openDialogs(app)).includes('Rapport de caisse')) {
      await clickText(app, 'button', 'Rapport de caisse');
    }
    for (const [w, h] of SIZES) {
      await resizeWindow(app, w, h);
      expect(await dialogLayoutFaults(app)).toEqual([]);
      expect(await unnamedFields(app)).toEqual([]);
      // Every figure whole on its line, none cut or pushed out of the card.
      const overflowing = await app.page.evaluate(() =>
        Array.from(document.querySelectorAll('[data-testid="shift-report"] *'))
          .filter((e) => e.scrollWidth > e.clientWidth + 1)
          .map((e) => e.textContent),
      );
      expect(overflowing).toEqual([]);
      await app.page.screenshot({
        path: path.join(SCREENS, `shift-report-${w}x${h}.png`),
      });
    }
    // The header keeps every button on one line with the report's beside the history's.
    await app.page.keyboard.press('Escape');
    await waitFor(async () => (await openDialogs(app)).length === 0, 10_000, 'no dialog');
    for (const [w, h] of SIZES) {
      await resizeWindow(app, w, h);
      const wrapped = await app.page.evaluate(() =>
        Array.from(document.querySelectorAll<HTMLElement>('header button, header a'))
          .filter((b) => b.offsetParent !== null && b.getBoundingClientRect().height > 40)
          .map((b) => b.textContent),
      );
      expect(wrapped, `${w}×${h}`).toEqual([]);
      await app.page.screenshot({
        path: path.join(SCREENS, `till-header-${w}x${h}.png`),
      });
    }
    await resizeWindow(app, 1280, 800);
  }, 120_000);
});

function textOfStatus(app: RunningApp): Promise<string | null> {
  return app.page.evaluate(
    () => document.querySelector('[role="dialog"] [role="status"]')?.textContent ?? null,
  );
}
