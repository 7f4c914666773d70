// From the cart to the stored sale: the total the dialog proposes, what each payment records,
// and whether the books agree — the payments of a settled sale add up to the order's amount
// exactly, in the store and in every payload, in a currency with and without cents.
import { describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { amountFieldText, exactDifference, exactSum, toHundredths } from '../../lib/amounts';
import { computeTotals } from '../cart/totals';
import type { Discount, Shop, Tax } from '../types';
import { createSale } from './createSale';
import { dialogFigures, pressPrimary, type PaymentEntry } from './payment';
import { saleReceipt } from './receipt';
import { orderPayload, type SaleRequest } from './sale';
import { account, cartLine, payment } from './testing';
import { discountEntry } from '../cart/offers';

const { twin, db } = setupSqlTwin();

const tax = (id: string, over: Partial<Tax>): Tax => ({
  id,
  name: id,
  rate: null,
  fixedAmount: null,
  isWithholding: false,
  ...over,
});
const TVA = tax('TVA 19,25 %', { rate: 19.25 });
const PRECOMPTE = tax('Précompte 2,2 %', { rate: 2.2, isWithholding: true });
const TIMBRE = tax('Timbre fiscal', { fixedAmount: 100 });
const TVA_EUR = tax('TVA 20 %', { rate: 20 });
const TVA_REDUITE = tax('TVA 0,5 %', { rate: 0.5 });

const discount = (type: string, value: number): Discount => ({
  id: `${type}-${value}`,
  title: 'Remise',
  code: null,
  type,
  value,
  shopIds: [],
});

const SHOPS: Record<string, Shop> = {
  XAF: { id: 's1', companyId: 'c1', name: 'Boutique', currencyCode: 'XAF', currencyName: 'FCFA' },
  EUR: { id: 's1', companyId: 'c1', name: 'Librairie', currencyCode: 'EUR', currencyName: '€' },
};

interface Step {
  account?: string;
  // What the cashier types; the dialog's own proposal when absent.
  typed?: string;
  split?: boolean;
}

interface Case {
  name: string;
  currency: 'XAF' | 'EUR';
  lines: [price: number, quantity: number][];
  discount?: Discount;
  taxes?: Tax[];
  steps: Step[];
  // The amount field on opening, as the cashier sees it.
  proposed: string;
  status: 'paid' | 'partially_paid';
  amounts: number[];
  change?: number;
}

const cases: Case[] = [
  {
    name: 'FCFA, a fraction below half a unit, paid with the proposal',
    currency: 'XAF',
    lines: [[1300, 1]],
    taxes: [TVA],
    steps: [{}],
    proposed: '1550,25',
    status: 'paid',
    amounts: [1550.25],
  },
  {
    name: 'FCFA, the whole units only: a quarter is left to pay',
    currency: 'XAF',
    lines: [[1300, 1]],
    taxes: [TVA],
    steps: [{ typed: '1550' }],
    proposed: '1550,25',
    status: 'partially_paid',
    amounts: [1550],
  },
  {
    name: 'FCFA, a fraction at half a unit',
    currency: 'XAF',
    lines: [[200, 1]],
    taxes: [TVA],
    steps: [{}],
    proposed: '238,50',
    status: 'paid',
    amounts: [238.5],
  },
  {
    name: 'FCFA, a fraction above half a unit, cash with change',
    currency: 'XAF',
    lines: [[1300, 3]],
    taxes: [TVA],
    steps: [{ typed: '5 000' }],
    proposed: '4650,75',
    status: 'paid',
    amounts: [4650.75],
    change: 349.25,
  },
  {
    name: 'FCFA, a total with more decimals than shown is recorded whole',
    currency: 'XAF',
    lines: [[999, 1]],
    taxes: [TVA],
    steps: [{}],
    proposed: '1191,31',
    status: 'paid',
    amounts: [1191.3075],
    change: 0.0025,
  },
  {
    name: 'FCFA, split over two accounts',
    currency: 'XAF',
    lines: [[1300, 1]],
    taxes: [TVA],
    steps: [{ typed: '1000', split: true }, { account: 'Orange Money' }],
    proposed: '1550,25',
    status: 'paid',
    amounts: [1000, 550.25],
  },
  {
    name: 'FCFA, split after the whole units: the quarter settles it',
    currency: 'XAF',
    lines: [[1300, 1]],
    taxes: [TVA],
    steps: [{ typed: '1550', split: true }, { account: 'Orange Money' }],
    proposed: '1550,25',
    status: 'paid',
    amounts: [1550, 0.25],
  },
  {
    name: 'FCFA, a percent discount written in capitals, then tax',
    currency: 'XAF',
    lines: [[15000, 1]],
    discount: discount('PERCENT', 10),
    taxes: [TVA],
    steps: [{}],
    proposed: '16098,75',
    status: 'paid',
    amounts: [16098.75],
  },
  {
    name: 'FCFA, a discount larger than the subtotal leaves the fixed tax alone',
    currency: 'XAF',
    lines: [[1500, 1]],
    discount: discount('fixed_amount', 2000),
    taxes: [TVA, TIMBRE],
    steps: [{}],
    proposed: '100',
    status: 'paid',
    amounts: [100],
  },
  {
    name: 'FCFA, withholding beside the tax',
    currency: 'XAF',
    lines: [[3333, 3]],
    taxes: [TVA, PRECOMPTE],
    steps: [{ typed: '12000' }],
    proposed: '11703,83',
    status: 'paid',
    amounts: [11703.8295],
    change: 296.1705,
  },
  {
    name: 'FCFA, a total of 0 takes what is handed over as change',
    currency: 'XAF',
    lines: [[1500, 1]],
    discount: discount('percentage', 100),
    steps: [{ typed: '500' }],
    proposed: '0',
    status: 'paid',
    amounts: [0],
    change: 500,
  },
  {
    name: 'EUR, a fraction of a cent below half',
    currency: 'EUR',
    lines: [[19.99, 3]],
    taxes: [TVA_EUR],
    steps: [{}],
    proposed: '71,96',
    status: 'paid',
    amounts: [71.964],
  },
  {
    name: 'EUR, a fraction of a cent at half',
    currency: 'EUR',
    lines: [[1, 1]],
    taxes: [TVA_REDUITE],
    steps: [{}],
    proposed: '1',
    status: 'paid',
    amounts: [1.005],
  },
  {
    name: 'EUR, a fraction of a cent above half, split, then cash with change',
    currency: 'EUR',
    lines: [
      [12.5, 1],
      [0.1, 3],
    ],
    taxes: [TVA_EUR],
    steps: [{ typed: '10', split: true }, { typed: '6' }],
    proposed: '15,36',
    status: 'paid',
    // 0.1 × 3 leaves its float digits in the total; the remainder carries them.
    amounts: [10, 5.360000000000001],
    change: 0.639999999999999,
  },
  {
    name: 'EUR, one cent short is partially paid',
    currency: 'EUR',
    lines: [[0.1, 3]],
    steps: [{ typed: '0,29' }],
    proposed: '0,30',
    status: 'partially_paid',
    amounts: [0.29],
  },
];

const ACCOUNTS = [
  account({ id: 'cash', label: 'Caisse', type: 'cash' }),
  account({ id: 'om', label: 'Orange Money', type: 'mobile_money' }),
];

// The dialog as a cashier drives it: each step picks an account, types or keeps the figure in
// the field, and presses the primary button.
function settle(total: number, steps: Step[]): { proposed: string; payments: PaymentEntry[] } {
  const proposed = amountFieldText(total);
  let text = proposed;
  let payments: PaymentEntry[] = [];
  for (const [i, step] of steps.entries()) {
    text = step.typed ?? text;
    const figures = dialogFigures({
      total,
      payments,
      amountText: text,
      split: !!step.split,
      accountChosen: true,
    });
    expect(figures.disabled).toBe(false);
    const outcome = pressPrimary({
      account: ACCOUNTS.find((a) => a.label === (step.account ?? 'Caisse'))!,
      total,
      payments,
      received: figures.received!,
      split: !!step.split,
      printReceipt: true,
    });
    expect(outcome.kind).toBe(i === steps.length - 1 ? 'finish' : 'hold');
    payments = outcome.payments;
    if (outcome.kind === 'hold') text = outcome.amountText;
  }
  return { proposed, payments };
}

describe('settling a sale', () => {
  it.each(cases)('$name', async (c) => {
    const items = c.lines.map(([price, quantity], i) =>
      cartLine({ id: `v${i}`, variantId: `v${i}`, price, quantity }),
    );
    const discounts = c.discount ? [c.discount] : [];
    const taxes = c.taxes ?? [];
    const cart = {
      shopId: 's1',
      customer: null,
      items,
      discountIds: discounts.map((d) => d.id),
      taxIds: taxes.map((t) => t.id),
      note: '',
    };
    const totals = computeTotals(cart, { discounts, taxes });
    const { proposed, payments } = settle(totals.total, c.steps);
    expect(proposed).toBe(c.proposed);
    expect(payments.map((p) => p.amount)).toEqual(c.amounts);
    expect(exactSum(payments.map((p) => p.changeAmount))).toBe(c.change ?? 0);
    for (const p of payments) {
      // What was handed over, less the change, is what the payment settles.
      if (p.changeAmount > 0)
        expect(exactDifference(p.amountReceived, p.changeAmount)).toBe(p.amount);
    }

    const sale: SaleRequest = {
      companyId: 'c1',
      cart,
      totals,
      payments,
      currencyCode: c.currency,
      discounts,
      taxes,
    };
    const { orderId, reference } = await createSale(db, sale, {
      now: () => 1_000_000,
      ulid: (t) => `U${t}`,
      uuid: (t) => `V${t}-${Math.random()}`,
      deviceCode: 'K7QX',
    });

    const order = twin.db
      .prepare('SELECT amount, billing_status FROM orders WHERE id = ?')
      .get(orderId) as { amount: number; billing_status: string };
    const stored = twin.db
      .prepare('SELECT amount FROM payments WHERE order_id = ? ORDER BY created_at')
      .all(orderId) as { amount: number }[];
    const sent = (
      twin.db.prepare('SELECT entity, payload FROM _outbox ORDER BY created_at').all() as {
        entity: string;
        payload: string;
      }[]
    ).map((o) => ({ entity: o.entity, payload: JSON.parse(o.payload) }));
    const orderPayload = sent[0].payload;
    const paymentPayloads = sent.slice(1).map((o) => o.payload);

    expect(order.billing_status).toBe(c.status);
    expect(orderPayload.billing.status).toBe(c.status);
    expect(order.amount).toBe(totals.total);
    expect(orderPayload.amount).toBe(totals.total);
    expect(stored.map((p) => p.amount)).toEqual(c.amounts);
    expect(paymentPayloads.map((p) => p.amount)).toEqual(c.amounts);
    if (c.status === 'paid') {
      expect(exactSum(stored.map((p) => p.amount))).toBe(order.amount);
      expect(exactSum(paymentPayloads.map((p) => p.amount))).toBe(orderPayload.amount);
    } else {
      expect(exactSum(c.amounts)).toBeLessThan(totals.total);
    }

    // The receipt's figures, as printed to the hundredth, add up: TOTAL is what was handed
    // over less the change.
    const receipt = saleReceipt({
      sale,
      orderId,
      reference,
      shop: SHOPS[c.currency],
      companyName: null,
      cashier: null,
      showQrCode: false,
      createdAt: 0,
    });
    const handed = receipt.payments.reduce((sum, p) => sum + toHundredths(p.received), 0);
    const settled = handed - toHundredths(receipt.changeTotal);
    if (c.status === 'paid') expect(settled).toBe(toHundredths(receipt.total));
  });
});

describe('a percent discount', () => {
  // The cart, the picker, the payload and the receipt read the type the same way.
  it.each([
    ['percentage', true],
    ['PERCENT', true],
    ['Percent_off', true],
    ['fixed_amount', false],
    [null, false],
  ])('of type %j is a percentage: %s', (type, percent) => {
    const d = { ...discount('x', 10), type };
    const cart = {
      shopId: 's1',
      customer: null,
      items: [cartLine({ price: 5000 })],
      discountIds: [d.id],
      taxIds: [],
      note: '',
    };
    const totals = computeTotals(cart, { discounts: [d], taxes: [] });
    const amount = percent ? 500 : 10;
    expect(totals.discountTotal).toBe(amount);
    expect(discountEntry(d, 'FCFA').subtitle).toBe(percent ? '10%' : '10 FCFA');
    const sale: SaleRequest = {
      companyId: 'c1',
      cart,
      totals,
      payments: [payment({ amount: totals.total })],
      currencyCode: 'XAF',
      discounts: [d],
      taxes: [],
    };
    expect(orderPayload(sale, 'o1', '#POS_K7QX_1').discounts[0].amount).toBe(amount);
    const receipt = saleReceipt({
      sale,
      orderId: 'o1',
      reference: '#POS_K7QX_1',
      shop: SHOPS.XAF,
      companyName: null,
      cashier: null,
      showQrCode: false,
      createdAt: 0,
    });
    expect(receipt.discounts[0].amount).toBe(amount);
  });
});
