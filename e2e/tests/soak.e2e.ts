import { afterAll, describe, expect, it } from 'vitest';
import {
  compareLedgers,
  type IntendedSale,
  type PlatformOrder,
  type PlatformPayment,
  type TillOrder,
} from '../soak/ledger';
import { control } from '../platform';
import { formatReport, runSoak } from '../soak/soak';

// One sale as the cashier made it, the till stored it and the platform made it.
function sale(reference: string, id = `ord_${reference}`) {
  const intended: IntendedSale = {
    index: 0,
    reference,
    lines: [
      {
        productId: 'prd_1',
        variantId: 'var_1',
        quantity: 2,
        optionIds: ['opt_1'],
      },
    ],
    discountIds: ['dsc_1'],
    taxIds: [],
    total: 900,
    payments: [
      { accountId: 'tra_1', amount: 500 },
      { accountId: 'tra_3', amount: 400 },
    ],
  };
  const till: TillOrder = {
    id,
    offlineReference: reference,
    amount: 900,
    subtotal: 1000,
    discountTotal: 100,
    taxTotal: 0,
    syncStatus: 'synced',
    lines: [{ variantId: 'var_1', price: 500, quantity: 2 }],
    payments: [
      { id: `pay_${reference}_1`, accountId: 'tra_1', amount: 500 },
      { id: `pay_${reference}_2`, accountId: 'tra_3', amount: 400 },
    ],
  };
  const platform: PlatformOrder = {
    id,
    offlineReference: reference,
    amount: 900,
    subtotal: 1000,
    discountTotal: 100,
    taxTotal: 0,
    lines: [{ variantId: 'var_1', price: 500, quantity: 2, optionIds: ['opt_1'] }],
    discountIds: ['dsc_1'],
    taxIds: [],
  };
  const payments: PlatformPayment[] = till.payments.map((p, i) => ({
    id: `p${i}_${reference}`,
    localId: `L${i}_${reference}`,
    orderId: id,
    accountId: p.accountId!,
    amount: p.amount,
  }));
  return { intended, till, platform, payments };
}

describe('the ledger comparison', () => {
  const a = sale('#POS_A_1');
  const b = sale('#POS_A_2');
  const clean = {
    intended: [a.intended, b.intended],
    till: [a.till, b.till],
    platformOrders: [a.platform, b.platform],
    platformPayments: [...a.payments, ...b.payments],
  };

  it.each([
    ['nothing wrong', clean, {}],
    [
      'an order made twice (a push sent again under a new op_id)',
      {
        ...clean,
        platformOrders: [...clean.platformOrders, { ...b.platform, id: 'ord_again' }],
      },
      { duplicated: 1, ordersAtPlatform: 3 },
    ],
    [
      'a sale the till holds twice (its platform id taken by a second copy)',
      {
        ...clean,
        till: [...clean.till, { ...b.till, id: 'local_copy', syncStatus: 'pending' }],
      },
      { different: 1, notSynced: 1 },
    ],
    [
      'a payment made twice',
      {
        ...clean,
        platformPayments: [...clean.platformPayments, { ...a.payments[0], id: 'p_again' }],
      },
      { paymentsDuplicated: 1, different: 1 },
    ],
    [
      'a recorded sale the platform never got',
      { ...clean, platformOrders: [a.platform], platformPayments: a.payments },
      { lost: 1, ordersAtPlatform: 1 },
    ],
    [
      'a confirmed sale missing from the till',
      {
        ...clean,
        till: [a.till],
        platformOrders: [a.platform],
        platformPayments: a.payments,
      },
      { lost: 1, ordersAtPlatform: 1 },
    ],
    [
      'a line sent with another quantity',
      {
        ...clean,
        platformOrders: [
          a.platform,
          { ...b.platform, lines: [{ ...b.platform.lines[0], quantity: 1 }] },
        ],
      },
      { different: 1 },
    ],
    [
      'a sale sent without its discount and options (rebuilt from the rows)',
      {
        ...clean,
        platformOrders: [
          a.platform,
          {
            ...b.platform,
            discountIds: [],
            lines: [{ ...b.platform.lines[0], optionIds: [] }],
          },
        ],
      },
      { different: 1 },
    ],
    [
      'a payment recorded on another account',
      {
        ...clean,
        till: [
          a.till,
          {
            ...b.till,
            payments: [b.till.payments[0], { ...b.till.payments[1], accountId: 'tra_4' }],
          },
        ],
      },
      { different: 1 },
    ],
    [
      'a sale killed during its write and never recorded',
      {
        ...clean,
        intended: [...clean.intended, { ...a.intended, index: 2, reference: null }],
      },
      { notConfirmedNotRecorded: 1 },
    ],
  ] as const)('counts %s', (_, input, expected) => {
    const figures = compareLedgers(input as Parameters<typeof compareLedgers>[0]);
    const { faults, ...counts } = figures;
    expect(counts).toEqual({
      recordedAtTill: 2,
      notConfirmedNotRecorded: 0,
      ordersAtPlatform: 2,
      lost: 0,
      duplicated: 0,
      paymentsDuplicated: 0,
      different: 0,
      notSynced: 0,
      ...expected,
    });
    expect(faults.length > 0).toBe(
      Object.keys(expected).some((k) => k !== 'notConfirmedNotRecorded'),
    );
  });
});

describe('the sale ledger under kills', () => {
  // The soak leaves the platform strict and its stock raised.
  afterAll(() => control('POST', 'reset').catch(() => undefined));

  it('loses, doubles and changes no sale over 20 sales and 5 kills', async () => {
    const report = await runSoak({ sales: 20, kills: 5, seed: 20261215 });
    console.log(formatReport(report));
    expect(report.faults).toEqual([]);
    expect(report).toMatchObject({
      lost: 0,
      duplicated: 0,
      paymentsDuplicated: 0,
      different: 0,
      signInsLost: 0,
      failedOperations: 0,
      notSynced: 0,
    });
    expect(report.recordedAtTill + report.notConfirmedNotRecorded).toBe(20);
    expect(report.ordersAtPlatform).toBe(report.recordedAtTill);
    // Every moment met at least once.
    expect(Object.values(report.kills).every((n) => n >= 1)).toBe(true);
  }, 300_000);
});
