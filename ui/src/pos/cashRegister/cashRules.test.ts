import { describe, expect, it } from 'vitest';
import { NOT_AN_AMOUNT, NOT_A_COUNT } from '../../lib/amounts';
import type { TreasuryAccount } from '../types';
import {
  barView,
  cashAccounts,
  closePayload,
  closingDifference,
  closingReason,
  openPayload,
  readCountedAmount,
  readCounts,
  readOpeningFloat,
  sessionForShop,
  toReasons,
  toSessions,
  type BarState,
  type CashSession,
  type Denomination,
  type DifferenceReason,
  type Fetched,
} from './cashRules';

const XAF: Denomination[] = [
  { id: 'd10000', value: 10000, kind: 'banknote' },
  { id: 'd5000', value: 5000, kind: 'banknote' },
  { id: 'd500b', value: 500, kind: 'banknote' },
  { id: 'd500c', value: 500, kind: 'coin' },
];
const EUR: Denomination[] = [
  { id: 'e010', value: 0.1, kind: 'coin' },
  { id: 'e005', value: 0.05, kind: 'coin' },
];

describe('readCounts', () => {
  it.each<[string, Denomination[], Record<string, string>, string, number, [string, number][]]>([
    [
      'start balance 27,000 from three denominations',
      XAF,
      { d10000: '2', d5000: '1', d500b: '4' },
      'XAF',
      27000,
      [
        ['d10000', 2],
        ['d5000', 1],
        ['d500b', 4],
      ],
    ],
    [
      'a 500 banknote and a 500 coin counted apart',
      XAF,
      { d500b: '1', d500c: '3' },
      'XAF',
      2000,
      [
        ['d500b', 1],
        ['d500c', 3],
      ],
    ],
    ['every count empty or 0', XAF, { d10000: '0', d5000: '' }, 'XAF', 0, []],
    ['spaces around a count', XAF, { d5000: ' 1 000 ' }, 'XAF', 5_000_000, [['d5000', 1000]]],
    [
      'cents summed in the minor unit',
      EUR,
      { e010: '3', e005: '1' },
      'EUR',
      0.35,
      [
        ['e010', 3],
        ['e005', 1],
      ],
    ],
  ])('%s', (_, denominations, texts, currency, total, details) => {
    const reading = readCounts(denominations, texts, currency);
    expect(reading.errors).toEqual({});
    expect(reading.total).toBe(total);
    expect(reading.details).toEqual(
      details.map(([denomination_id, quantity]) => ({ denomination_id, quantity })),
    );
  });

  it.each(['1,5', '2.0', 'deux', '-1'])('refuses %j instead of reading it as 0', (typed) => {
    const reading = readCounts(XAF, { d5000: typed, d10000: '1' }, 'XAF');
    expect(reading.errors).toEqual({ d5000: NOT_A_COUNT });
    expect(reading.total).toBe(10000);
  });
});

describe('readCountedAmount', () => {
  it.each<[string, ReturnType<typeof readCountedAmount>]>([
    ['99 940', { ok: true, value: 99940 }],
    ['12,50', { ok: true, value: 12.5 }],
    ['', { ok: true, value: 0 }],
    ['douze', { ok: false, message: NOT_AN_AMOUNT }],
    ['-5', { ok: false, message: NOT_AN_AMOUNT }],
  ])('%j', (typed, expected) => {
    expect(readCountedAmount(typed)).toEqual(expected);
  });
});

describe('readOpeningFloat', () => {
  const unavailable = { available: false } as const;
  const listed = (items: Denomination[]) => ({ available: true, items }) as const;
  it.each<[string, Parameters<typeof readOpeningFloat>[0], string, string, number, boolean]>([
    ['a failed list and nothing typed is not 0', unavailable, '1', '', 0, false],
    ['a failed list and a typed amount', unavailable, '1', '25 000', 25000, true],
    ['a failed list and a typed 0', unavailable, '1', '0', 0, true],
    ['a failed list and text', unavailable, '', 'vingt', 0, false],
    ['no denomination configured opens at 0', listed([]), '', '', 0, true],
    ['counted denominations', listed(XAF), '3', '99', 1500, true],
    ['a count that does not read', listed(XAF), '1,5', '', 0, false],
  ])('%s', (_, denominations, coins, typed, total, ready) => {
    const float = readOpeningFloat(denominations, { d500c: coins }, typed, 'XAF');
    expect([float.total, float.ready]).toEqual([total, ready]);
  });

  it('sends a typed float without count details', () => {
    const float = readOpeningFloat({ available: false }, {}, '25000', 'XAF');
    expect(openPayload('tra_1', float, '')).toEqual({
      treasury_account_id: 'tra_1',
      balance_start: 25000,
    });
  });
});

describe('closingReason', () => {
  const reasons: Fetched<DifferenceReason> = {
    available: true,
    items: [{ code: 'theft', label: 'Vol' }],
  };
  const unavailable: Fetched<DifferenceReason> = { available: false };
  it.each<[string, Parameters<typeof closingReason>, ReturnType<typeof closingReason>]>([
    ['a chosen reason', [reasons, 'theft', '', 'vu'], { reason: 'theft', notes: 'vu' }],
    ['nothing chosen', [reasons, '', 'ignoré', ''], { reason: null, notes: '' }],
    [
      'a typed reason when the list failed',
      [unavailable, '', ' Billet déchiré ', ' vu '],
      { reason: 'other', notes: 'Billet déchiré\nvu' },
    ],
    ['a typed reason alone', [unavailable, '', 'Erreur', ''], { reason: 'other', notes: 'Erreur' }],
    ['nothing typed', [unavailable, '', '   ', 'vu'], { reason: null, notes: 'vu' }],
  ])('%s', (_, args, expected) => {
    expect(closingReason(...args)).toEqual(expected);
  });
});

describe('closingDifference', () => {
  it.each<[string, number, number | null, string, number, boolean]>([
    ['+50 closes directly', 100050, 100000, 'XAF', 50, false],
    ['−50 closes directly', 99950, 100000, 'XAF', -50, false],
    ['−60 asks for a reason', 99940, 100000, 'XAF', -60, true],
    ['+51 asks for a reason', 100051, 100000, 'XAF', 51, true],
    ['no expected balance is never significant', 5, null, 'XAF', 0, false],
    ['exactly 50 in cents despite float error', 100.05, 50.05, 'EUR', 50, false],
    ['50.01 is above', 100.06, 50.05, 'EUR', 50.01, true],
  ])('%s', (_, counted, expected, currency, amount, significant) => {
    expect(closingDifference(counted, expected, currency)).toEqual({ amount, significant });
  });
});

const account = (id: string, shopId: string | null, type: string): TreasuryAccount => ({
  id,
  companyId: 'c1',
  shopId,
  label: id,
  type,
  currencyCode: 'XAF',
});

describe('the shop’s drawer', () => {
  const accounts = [
    account('tra_1', 'shp_1', 'cash'),
    account('tra_2', 'shp_2', 'Cash'),
    account('tra_3', 'shp_1', 'card'),
    account('tra_4', null, 'petty_cash'),
    account('tra_5', 'shp_1', ''),
  ];

  it('offers the cash accounts of this shop or of none', () => {
    expect(cashAccounts(accounts, 'shp_1').map((a) => a.id)).toEqual(['tra_1', 'tra_4', 'tra_5']);
    expect(cashAccounts(accounts, 'shp_2').map((a) => a.id)).toEqual(['tra_2', 'tra_4']);
  });

  it('shows only a session whose drawer belongs to the shop, never the first of the company', () => {
    // The platform lists the newest first: the other shop's session comes first.
    const sessions = toSessions({
      data: [
        { id: 'crs_2', treasury_account_id: 'tra_2', treasury_account: { label: 'Caisse B' } },
        { id: 'crs_1', treasury_account: { id: 'tra_1', label: 'Caisse A' } },
        { id: 'crs_x', treasury_account: { label: 'unknown drawer' } },
      ],
    });
    expect(sessionForShop(sessions, cashAccounts(accounts, 'shp_1'))?.id).toBe('crs_1');
    expect(sessionForShop(sessions, cashAccounts(accounts, 'shp_2'))?.id).toBe('crs_2');
    expect(sessionForShop(sessions, [])).toBeNull();
  });
});

describe('barView', () => {
  const format = (n: number) => `${n} FCFA`;
  const session: CashSession = {
    id: 's',
    openedAt: new Date(2026, 0, 5, 8, 7).toISOString(),
    treasuryAccountId: 'tra_1',
    accountLabel: 'Caisse Akwa',
    balanceExpected: 27000,
  };
  const all = { canOpen: true, canClose: true };
  const none = { canOpen: false, canClose: false };

  it.each<[string, BarState, typeof all, ReturnType<typeof barView>]>([
    ['hidden', { kind: 'hidden' }, all, null],
    [
      'offline',
      { kind: 'offline' },
      all,
      { tone: 'grey', text: 'Gestion de caisse indisponible hors ligne.', action: null },
    ],
    [
      'checking',
      { kind: 'checking' },
      all,
      { tone: 'grey', text: 'Vérification de la caisse…', action: null },
    ],
    [
      'closed, may open',
      { kind: 'closed' },
      all,
      {
        tone: 'amber',
        text: 'Caisse fermée — ouvrez une session pour encaisser en espèces.',
        action: 'open',
      },
    ],
    [
      'closed, may not open',
      { kind: 'closed' },
      none,
      {
        tone: 'amber',
        text: 'Caisse fermée — ouvrez une session pour encaisser en espèces.',
        action: null,
      },
    ],
    [
      'open with everything',
      { kind: 'open', session },
      all,
      {
        tone: 'green',
        text: 'Caisse ouverte · Caisse Akwa · depuis 08:07 · attendu 27000 FCFA',
        action: 'close',
      },
    ],
    [
      'open, bare, may not close',
      {
        kind: 'open',
        session: { ...session, accountLabel: null, openedAt: null, balanceExpected: null },
      },
      none,
      { tone: 'green', text: 'Caisse ouverte', action: null },
    ],
    [
      'an expected balance of 0 is shown',
      {
        kind: 'open',
        session: { ...session, accountLabel: null, openedAt: 'x', balanceExpected: 0 },
      },
      all,
      { tone: 'green', text: 'Caisse ouverte · attendu 0 FCFA', action: 'close' },
    ],
  ])('%s', (_, state, rights, expected) => {
    expect(barView(state, rights, format)).toEqual(expected);
  });
});

describe('payloads', () => {
  it('opens with every count at 0: balance 0, no details, notes only when typed', () => {
    const zero = readCounts(XAF, { d10000: '0' }, 'XAF');
    expect(openPayload('tra_1', zero, '   ')).toEqual({
      treasury_account_id: 'tra_1',
      balance_start: 0,
    });
    const some = readCounts(XAF, { d500c: '2' }, 'XAF');
    expect(openPayload('tra_1', some, ' fond ')).toEqual({
      treasury_account_id: 'tra_1',
      balance_start: 1000,
      cash_count_details: [{ denomination_id: 'd500c', quantity: 2 }],
      metadata: { notes: 'fond' },
    });
  });

  it('closes with the reason only when given and the notes as a member of their own', () => {
    expect(closePayload(100050, [], null, '')).toEqual({ balance_counted: 100050 });
    expect(
      closePayload(99940, [{ denomination_id: 'd', quantity: 1 }], 'counting_error', ' vu '),
    ).toEqual({
      balance_counted: 99940,
      cash_count_details: [{ denomination_id: 'd', quantity: 1 }],
      difference_reason: 'counting_error',
      notes: 'vu',
    });
  });

  it('reads the reasons in the platform’s order without "none"', () => {
    expect(
      toReasons({ difference_reasons: { none: 'Aucun', theft: 'Vol', counting_error: 'Erreur' } }),
    ).toEqual([
      { code: 'theft', label: 'Vol' },
      { code: 'counting_error', label: 'Erreur' },
    ]);
    expect(toReasons(null)).toEqual([]);
  });
});
