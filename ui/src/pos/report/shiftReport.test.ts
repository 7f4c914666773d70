import { describe, expect, it } from 'vitest';
import { MIGRATIONS_DIR } from '../../data/testing/sqlTwin';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createSale, type SaleIdentity } from '../checkout/createSale';
import { payment, saleRequest } from '../checkout/testing';
import type { SaleRequest } from '../checkout/sale';
import { toHundredths } from '../../lib/amounts';
import { loadShiftReport, type ReportScope, type ShiftReport } from './shiftReport';

const { twin, db } = setupSqlTwin();

const DAY = Date.UTC(2026, 11, 16);
const scope: ReportScope = {
  companyId: 'c1',
  shopId: 's1',
  deviceCode: 'K7QX',
  from: DAY,
  to: DAY + 86_400_000,
};

let serial = 0;
function identity(at: number, deviceCode = 'K7QX'): SaleIdentity {
  return {
    now: () => at,
    ulid: (t) => `U${t}-${++serial}`,
    uuid: (t) => `V${t}-${++serial}`,
    deviceCode,
  };
}

async function sell(at: number, over: Partial<SaleRequest> = {}, deviceCode = 'K7QX') {
  return createSale(db, saleRequest(over), identity(at, deviceCode));
}

const run = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).run(...values);
const markSynced = () => {
  run("UPDATE orders SET _sync_status = 'synced'");
  run("UPDATE payments SET _sync_status = 'synced'");
  run('DELETE FROM _outbox');
};

// A sale as the cashier rang it up: 2 × 1 500 + 7 000, 10 % off, VAT 19,25 % and a 2,2 %
// withholding on what is left, paid 5 000 by card and the rest in cash with change.
const taxed: Partial<SaleRequest> = {
  totals: { subtotal: 10000, discountTotal: 1000, taxTotal: 1534.5, total: 10534.5 },
  discounts: [{ id: 'd1', code: 'DIX', title: 'Dix', type: 'percent', value: 10, shopIds: [] }],
  taxes: [
    { id: 't1', name: 'TVA', rate: 19.25, fixedAmount: null, isWithholding: false },
    { id: 't2', name: 'Précompte', rate: 2.2, fixedAmount: null, isWithholding: true },
  ],
  payments: [
    payment({
      treasuryAccountId: 'card',
      treasuryAccountLabel: 'Carte',
      method: 'card',
      amount: 5000,
      amountReceived: 5000,
    }),
    payment({ amount: 5534.5, amountReceived: 6000, changeAmount: 465.5 }),
  ],
  cashier: { id: 'u1', name: 'Awa Nkolo' },
};

const cents = (n: number) => toHundredths(n);

describe('loadShiftReport', () => {
  it('reads nothing for a period without sales', async () => {
    await sell(DAY - 1);
    await sell(DAY + 86_400_000);
    const report = await loadShiftReport(db, scope);
    expect(report).toMatchObject({
      salesCount: 0,
      gross: 0,
      net: 0,
      taxes: [],
      payments: [],
      firstReference: null,
      lastReference: null,
      synced: 0,
      pending: [],
    });
  });

  it('adds up sales, discounts, each tax, accounts and change as the sales stored them', async () => {
    await sell(DAY + 1000, taxed);
    await sell(DAY + 2000, {
      // Partly paid: what was paid counts, not the total.
      totals: { subtotal: 10000, discountTotal: 0, taxTotal: 0, total: 10000 },
      payments: [payment({ amount: 4000, amountReceived: 4000 })],
      cashier: { id: 'u2', name: 'Jean-Paul Mbarga' },
    });
    const report = await loadShiftReport(db, scope);

    expect(report.salesCount).toBe(2);
    expect(cents(report.gross)).toBe(2_000_000);
    expect(cents(report.discounts)).toBe(100_000);
    expect(report.taxes.map((t) => [t.name, t.withholding, cents(t.amount)])).toEqual([
      ['TVA', false, 173_250],
      ['Précompte', true, -19_800],
    ]);
    expect(report.otherTaxes).toBe(0);
    expect(cents(report.net)).toBe(2_053_450);
    expect(
      report.payments.map((p) => [
        p.label,
        p.count,
        cents(p.amount),
        cents(p.received),
        cents(p.change),
      ]),
    ).toEqual([
      ['Carte', 1, 500_000, 500_000, 0],
      ['Caisse', 2, 953_450, 1_000_000, 46_550],
    ]);
    expect(cents(report.paid)).toBe(1_453_450);
    expect(cents(report.change)).toBe(46_550);
    expect([report.firstReference, report.lastReference]).toEqual(['#POS_K7QX_1', '#POS_K7QX_2']);
    expect(report.cashiers).toEqual(['Awa Nkolo', 'Jean-Paul Mbarga']);
  });

  it('sums hundredths exactly where floats drift', async () => {
    for (let i = 0; i < 10; i++) {
      await sell(DAY + i, {
        totals: { subtotal: 0.1, discountTotal: 0, taxTotal: 0, total: 0.1 },
        payments: [payment({ amount: 0.1, amountReceived: 0.1 })],
      });
    }
    const report = await loadShiftReport(db, scope);
    expect(cents(report.net)).toBe(100);
    expect(cents(report.paid)).toBe(100);
  });

  const others: [string, Partial<SaleRequest>, string][] = [
    ['another shop', { cart: { ...saleRequest().cart, shopId: 's2' } }, 'K7QX'],
    ['another device', {}, 'ZZ22'],
    ['another company', { companyId: 'c2' }, 'K7QX'],
  ];
  it.each(others)('leaves out a sale of %s', async (_, over, device) => {
    await sell(DAY + 10, over, device);
    await sell(DAY + 20);
    const report = await loadShiftReport(db, scope);
    expect(report.salesCount).toBe(1);
    expect(report.payments.map((p) => p.count)).toEqual([1]);
  });

  it('counts neither a draft cart nor a cancelled order', async () => {
    run(
      "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES ('d', 'c1', 's1', '{}', ?)",
      DAY + 5,
    );
    const { orderId } = await sell(DAY + 10);
    await sell(DAY + 20);
    run("UPDATE orders SET status = 'cancelled' WHERE id = ?", orderId);
    expect((await loadShiftReport(db, scope)).salesCount).toBe(1);
  });

  it('still finds a sale once the platform gave it its own id, reference and time', async () => {
    const { orderId } = await sell(DAY + 10, taxed);
    markSynced();
    run("UPDATE payments SET order_id = 'ord_9' WHERE order_id = ?; ", orderId);
    run(
      "UPDATE orders SET id = 'ord_9', reference = 'CMD-0009', created_at = ? WHERE id = ?",
      DAY + 5 * 86_400_000,
      orderId,
    );
    const report = await loadShiftReport(db, scope);
    expect(report.salesCount).toBe(1);
    expect(report.firstReference).toBe('CMD-0009');
    expect(report.payments).toHaveLength(2);
    expect(report.synced).toBe(1);
  });

  describe('the ledger line', () => {
    async function threeSales(): Promise<string[]> {
      const ids = [];
      for (let i = 1; i <= 4; i++) ids.push((await sell(DAY + i * 10)).orderId);
      return ids;
    }

    it('says every sale was received once order and payments are synced', async () => {
      await threeSales();
      markSynced();
      const report: ShiftReport = await loadShiftReport(db, scope);
      expect([report.synced, report.pending, report.failed, report.held]).toEqual([4, [], [], []]);
    });

    it('sorts sales waiting, refused with the platform’s reason, and held', async () => {
      const [waiting, refused, held] = await threeSales();
      markSynced();
      // A sale whose payment is still on its way is not received yet.
      run("UPDATE payments SET _sync_status = 'pending' WHERE order_id = ?", waiting);
      run("UPDATE orders SET _sync_status = 'error' WHERE id = ?", refused);
      run(
        "INSERT INTO _outbox (op_id, entity, entity_id, op_type, created_at, status, last_error) VALUES ('op', 'orders', ?, 'create', 1, 'failed', 'Compte de trésorerie inconnu.')",
        refused,
      );
      run(
        "UPDATE orders SET _sync_status = 'error', _local_error = 'Vente incomplète : aucun paiement.' WHERE id = ?",
        held,
      );
      const report = await loadShiftReport(db, scope);
      expect(report.synced).toBe(1);
      expect(report.pending).toEqual([{ reference: '#POS_K7QX_1', reason: null }]);
      expect(report.failed).toEqual([
        { reference: '#POS_K7QX_2', reason: 'Compte de trésorerie inconnu.' },
      ]);
      expect(report.held).toEqual([
        { reference: '#POS_K7QX_3', reason: 'Vente incomplète : aucun paiement.' },
      ]);
      // Held and refused sales are still sales of the period.
      expect(report.salesCount).toBe(4);
    });
  });

  it('reads sales recorded before the ledger, their taxes as one total', async () => {
    await sell(DAY + 10, taxed);
    // A pulled order of the web shop is no sale of this till.
    run(
      "INSERT INTO orders (id, company_id, shop_id, reference, metadata, created_at, updated_at) VALUES ('w1', 'c1', 's1', '#W1001', '{}', ?, ?)",
      DAY + 20,
      DAY + 20,
    );
    // The store as the upgrade found it: orders, and no ledger yet.
    run('DELETE FROM sale_ledger_taxes');
    run('DELETE FROM sale_ledger');
    const upgrade = readFileSync(
      join(MIGRATIONS_DIR, '0024_keep_a_ledger_of_the_tills_own_sales.sql'),
      'utf8',
    );
    twin.db.exec(upgrade.slice(upgrade.indexOf('INSERT OR IGNORE INTO sale_ledger')));

    const report = await loadShiftReport(db, scope);
    expect(report.salesCount).toBe(1);
    expect(report.taxes).toEqual([]);
    expect(cents(report.otherTaxes)).toBe(153_450);
    expect(cents(report.taxTotal)).toBe(153_450);
    expect(report.cashiers).toEqual([]);
  });
});
