import { describe, expect, it } from 'vitest';
import {
  accountsKey,
  billingStatus,
  dialogFigures,
  eligibleAccounts,
  pressPrimary,
  searchAccounts,
  type PaymentEntry,
} from './payment';
import { account, payment } from './testing';

describe('the payment dialog figures', () => {
  const cases: {
    name: string;
    total: number;
    taken: number[];
    text: string;
    split?: boolean;
    want: Partial<ReturnType<typeof dialogFigures>>;
  }[] = [
    {
      name: 'change on a cash sale',
      total: 10000,
      taken: [],
      text: '15000',
      want: { due: 10000, received: 15000, change: 5000, finishes: true, offersSplit: false },
    },
    {
      name: 'less than due, split on: add a payment',
      total: 10000,
      taken: [],
      text: '4000',
      split: true,
      want: { change: 0, finishes: false, offersSplit: true },
    },
    {
      name: 'less than due, split off: finish partially paid',
      total: 10000,
      taken: [],
      text: '4000',
      want: { finishes: true, offersSplit: true },
    },
    {
      name: 'due after a taken payment',
      total: 10000,
      taken: [4000],
      text: '6000',
      want: { due: 6000, finishes: true, disabled: false },
    },
    {
      name: 'zero total needs a typed amount',
      total: 0,
      taken: [],
      text: '',
      want: { due: 0, received: 0, disabled: true },
    },
    {
      name: 'zero total, something typed: all of it is change',
      total: 0,
      taken: [],
      text: '500',
      want: { change: 500, finishes: true, disabled: false },
    },
    {
      name: 'decimal comma and a float total are the same amount',
      total: 0.1 * 3,
      taken: [],
      text: '0,3',
      split: true,
      want: { due: 0.30000000000000004, received: 0.3, change: 0, finishes: true },
    },
    {
      name: 'thousands separated by spaces',
      total: 1250,
      taken: [],
      text: '1 250',
      want: { received: 1250, finishes: true },
    },
    {
      name: 'text that is not an amount is refused, not read as 0',
      total: 1000,
      taken: [],
      text: '12abc',
      want: { received: null, disabled: true },
    },
    {
      name: 'nothing typed after a payment: finish with what was taken',
      total: 10000,
      taken: [4000],
      text: '0',
      split: true,
      want: { disabled: false, finishes: false },
    },
  ];
  it.each(cases)('$name', ({ total, taken, text, split, want }) => {
    const figures = dialogFigures({
      total,
      payments: taken.map((amount) => payment({ amount })),
      amountText: text,
      split: split ?? false,
      accountChosen: true,
    });
    expect(figures).toMatchObject(want);
  });

  it('is disabled without an account', () => {
    const figures = dialogFigures({
      total: 10,
      payments: [],
      amountText: '10',
      split: false,
      accountChosen: false,
    });
    expect(figures.disabled).toBe(true);
  });
});

describe('pressing the primary button', () => {
  const card = account({ id: 'card', label: 'Carte', type: 'card' });
  const press = (received: number, taken: PaymentEntry[], split: boolean, total = 10000) =>
    pressPrimary({
      account: card,
      total,
      payments: taken,
      received,
      split,
      printReceipt: false,
    });

  it('takes the smaller of received and due, with the change', () => {
    expect(press(15000, [], false)).toEqual({
      kind: 'finish',
      payments: [
        {
          treasuryAccountId: 'card',
          treasuryAccountLabel: 'Carte',
          method: 'card',
          methodLabel: 'Carte',
          amount: 10000,
          amountReceived: 15000,
          changeAmount: 5000,
          printReceipt: false,
        },
      ],
    });
  });

  it('holds a partial payment in split mode and fills the field with what is left', () => {
    const held = press(4000, [], true);
    expect(held).toMatchObject({ kind: 'hold', amountText: '6000' });
    const done = press(6000, held.payments, true);
    expect(done.kind).toBe('finish');
    expect(done.payments.map((p) => p.amount)).toEqual([4000, 6000]);
    expect(billingStatus(10000, done.payments)).toBe('paid');
  });

  it('finishes a partial payment without the split switch, partially paid', () => {
    const done = press(4000, [], false);
    expect(done.kind).toBe('finish');
    expect(billingStatus(10000, done.payments)).toBe('partially_paid');
  });

  it('records a zero total as paid, the whole amount as change', () => {
    const done = press(500, [], false, 0);
    expect(done.payments[0]).toMatchObject({ amount: 0, amountReceived: 500, changeAmount: 500 });
    expect(billingStatus(0, done.payments)).toBe('paid');
  });

  it('finishes with the taken payments when nothing more is typed', () => {
    const taken = [payment({ amount: 4000 })];
    expect(press(0, taken, true)).toEqual({ kind: 'finish', payments: taken });
  });

  it('never leaves float residue in the field', () => {
    const held = pressPrimary({
      account: card,
      total: 0.3,
      payments: [],
      received: 0.1,
      split: true,
      printReceipt: true,
    });
    expect(held).toMatchObject({ kind: 'hold', amountText: '0,20' });
  });

  it('counts a sum of float parts that reaches the total as paid', () => {
    const parts = [0.1, 0.2].map((amount) => payment({ amount }));
    expect(billingStatus(0.30000000000000004, parts)).toBe('paid');
    expect(billingStatus(19.85, [payment({ amount: 19.849999999 })])).toBe('paid');
  });
});

describe('accounts', () => {
  const accounts = [
    account({ id: 'b', label: 'Orange Money', type: 'mobile', shopId: 's1' }),
    account({ id: 'a', label: 'Caisse', type: 'cash' }),
    account({ id: 'x', label: 'Autre boutique', shopId: 's2' }),
    account({ id: 'y', label: 'Autre société', companyId: 'c2' }),
  ];

  it('offers the shop’s and the company’s own, by label', () => {
    expect(eligibleAccounts(accounts, 'c1', 's1').map((a) => a.id)).toEqual(['a', 'b']);
  });

  it.each([
    ['MOBILE', ['b']],
    ['caisse cash', ['a']],
    ['  ', ['a', 'b']],
    ['carte', []],
  ])('searches label and type for %j', (text, ids) => {
    const eligible = eligibleAccounts(accounts, 'c1', 's1');
    expect(searchAccounts(eligible, text).map((a) => a.id)).toEqual(ids);
  });

  it('keys the same accounts the same after a reload, and a renamed one differently', () => {
    const reloaded = accounts.map((a) => ({ ...a }));
    expect(accountsKey(reloaded)).toBe(accountsKey(accounts));
    reloaded[0] = { ...reloaded[0], label: 'Wave' };
    expect(accountsKey(reloaded)).not.toBe(accountsKey(accounts));
  });
});
