import { afterAll, describe, expect, it } from 'vitest';
import {
  compareCustomers,
  compareLedgers,
  mergeTillStores,
  type IntendedCustomer,
  type IntendedSale,
  type PlatformOrder,
  type PlatformPayment,
  type TillOrder,
} from '../soak/ledger';
import { control } from '../platform';
import { KILL_POINTS, planKills } from '../soak/plan';
import { formatReport, killsNotMet, runSoak, soakFailed } from '../soak/soak';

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
      'a reference given again to a later sale (the counter went back), not a doubled order',
      {
        ...clean,
        intended: [...clean.intended, { ...b.intended, index: 2 }],
        platformOrders: [...clean.platformOrders, { ...b.platform, id: 'ord_later' }],
      },
      { referencesReused: 1, ordersAtPlatform: 3 },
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
      referencesReused: 0,
      notSynced: 0,
      ...expected,
    });
    expect(faults.length > 0).toBe(
      Object.keys(expected).some((k) => k !== 'notConfirmedNotRecorded'),
    );
  });
});

describe('the till stores moved aside', () => {
  const a = sale('#POS_A_1');
  const b = sale('#POS_A_2');
  const aside = (o: TillOrder, syncStatus = o.syncStatus) => ({
    ...o,
    syncStatus,
    aside: 'old.db',
  });

  it('counts a pending sale left only in a moved-aside store as lost, and one sent as kept', () => {
    const till = mergeTillStores([a.till], [[aside(a.till), aside(b.till, 'pending')]]);
    const stranded = compareLedgers({
      intended: [a.intended, b.intended],
      till,
      platformOrders: [a.platform],
      platformPayments: a.payments,
    });
    expect(stranded).toMatchObject({ lost: 1, notSynced: 0, different: 0 });
    expect(stranded.faults).toEqual([
      '#POS_A_2: only in the moved-aside store old.db (pending), not at the platform',
    ]);
    const sent = compareLedgers({
      intended: [a.intended, b.intended],
      till,
      platformOrders: [a.platform, b.platform],
      platformPayments: [...a.payments, ...b.payments],
    });
    expect(sent.faults).toEqual([]);
  });

  it('compares what the cashier took for a sale back from the platform into a new store', () => {
    // The old store was unreadable: the sale came back through the pull, without payments.
    const back = { ...a.till, payments: [] };
    const input = {
      intended: [a.intended],
      till: [back],
      platformOrders: [a.platform],
      platformPayments: a.payments,
    };
    expect(compareLedgers(input).faults).toEqual([]);
    const other = [{ ...a.payments[0], amount: 900 }];
    expect(compareLedgers({ ...input, platformPayments: other }).different).toBe(1);
    // The screen showed the exact remainder to the hundredth; the platform holds it exactly.
    const shifted = (by: number) =>
      a.payments.map((p, i) => (i === 1 ? { ...p, amount: p.amount + by } : p));
    const exact = shifted(0.005);
    expect(compareLedgers({ ...input, platformPayments: exact }).faults).toEqual([]);
    const cent = shifted(0.01);
    expect(compareLedgers({ ...input, platformPayments: cent }).different).toBe(1);
  });

  it('takes the payments of a sale the new store got back without them from the old store', () => {
    const pulledBack = { ...a.till, payments: [] };
    const [merged] = mergeTillStores([pulledBack], [[aside(a.till)]]);
    expect(merged).toMatchObject({
      payments: a.till.payments,
      syncStatus: 'synced',
    });
    expect(merged.aside).toBeUndefined();
    // A copy in the new store that has its payments is the one compared.
    const [own] = mergeTillStores([a.till], [[aside({ ...a.till, payments: [] })]]);
    expect(own.payments).toEqual(a.till.payments);
  });
});

describe('the customers comparison', () => {
  const made = (name: string, recorded = true): IntendedCustomer => ({
    name,
    recorded,
  });
  it.each([
    ['nothing wrong', [made('C1'), made('C2')], [], ['C1', 'C2'], {}],
    ['a customer made twice', [made('C1')], [], ['C1', 'C1'], { customersDuplicated: 1 }],
    ['an added customer never made', [made('C1'), made('C2')], [], ['C1'], { customersLost: 1 }],
    [
      'a customer written before a kill, found at the till, never made',
      [made('C1'), made('C2', false)],
      ['C2'],
      ['C1'],
      { customersLost: 1 },
    ],
    ['a customer killed before its write', [made('C1'), made('C2', false)], [], ['C1'], {}],
    ['a customer not made by the soak', [made('C1')], [], ['C1', 'Awa'], {}],
  ] as const)('counts %s', (_, intended, tillNames, platformNames, expected) => {
    const { faults, ...figures } = compareCustomers({
      intended: [...intended],
      tillNames: [...tillNames],
      platformNames: [...platformNames],
    });
    expect(figures).toMatchObject({
      customersLost: 0,
      customersDuplicated: 0,
      ...expected,
    });
    expect(faults.length > 0).toBe(Object.keys(expected).length > 0);
  });
});

describe('the kill plan', () => {
  // A fixed "random" sequence: the plan must hold whatever it draws.
  const draws = (seed: number) => {
    let s = seed;
    return (n: number) => (s = (s * 1103515245 + 12345) % 2147483648) % n;
  };
  const stretch = 34;

  // 100 kills over 8 points: 12 or 13 each, by where the turn starts.
  it.each([
    [42, 8, [1]],
    [41, 8, [0]],
    [1000, 100, [12, 13]],
    [20, 5, [0]],
    [100, 0, [0]],
    [5, 10, [0]],
  ])('spreads %i sales and %i kills, %j of them after a stretch', (sales, kills, allowed) => {
    for (const seed of [1, 7, 2026]) {
      const plan = planKills(sales, kills, stretch, draws(seed));
      const planned = Object.values(plan.planned).reduce((a, b) => a + b, 0);
      expect(planned).toBe(Math.min(sales, kills));
      const batches = plan.planned['push-batches'];
      expect(allowed).toContain(batches);
      const used = plan.segments.reduce((n, s) => n + s.gap + 1, plan.tail);
      expect(used + batches * stretch).toBe(sales);
      expect(plan.segments.every((s) => s.gap >= 0) && plan.tail >= 0).toBe(true);
      // Every point has its turn before any has a second (push-batches where there is room).
      const points = KILL_POINTS.filter((p) => p !== 'push-batches' || batches > 0);
      if (planned >= KILL_POINTS.length)
        expect(points.filter((p) => plan.planned[p] === 0)).toEqual([]);
    }
  });
});

describe('the sale ledger under kills', () => {
  // The soak leaves the platform strict and its stock raised.
  afterAll(() => control('POST', 'reset').catch(() => undefined));

  it('loses, doubles and changes no sale nor customer over 42 sales and a kill at each point', async () => {
    const lines: string[] = [];
    const report = await runSoak({
      sales: 42,
      kills: KILL_POINTS.length,
      seed: 20261215,
      log: (line) => lines.push(line),
    });
    console.log(formatReport(report));
    if (soakFailed(report)) console.log(lines.join('\n'));
    expect(report.faults).toEqual([]);
    expect(report.saleErrors).toEqual([]);
    expect(report).toMatchObject({
      lost: 0,
      duplicated: 0,
      paymentsDuplicated: 0,
      different: 0,
      referencesReused: 0,
      customersLost: 0,
      customersDuplicated: 0,
      signInsLost: 0,
      failedOperations: 0,
      notSynced: 0,
    });
    expect(report.recordedAtTill + report.notConfirmedNotRecorded).toBe(report.sales);
    expect(report.ordersAtPlatform).toBe(report.recordedAtTill);
    expect(killsNotMet(report)).toEqual([]);
    for (const point of KILL_POINTS) expect(report.kills[point].met, point).toBe(1);
  }, 900_000);
});
