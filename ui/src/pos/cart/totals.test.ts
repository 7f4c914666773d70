import { describe, expect, it } from 'vitest';
import type { Discount, Tax } from '../types';
import { computeTotals } from './totals';
import { cartOf, line } from './testing/items';

const discount = (id: string, type: string | null, value: number): Discount => ({
  id,
  title: id,
  code: null,
  type,
  value,
  shopIds: [],
});
const tax = (
  id: string,
  rate: number | null,
  fixedAmount: number | null = null,
  isWithholding = false,
): Tax => ({
  id,
  name: id,
  rate,
  fixedAmount,
  isWithholding,
});

const reference = {
  discounts: [
    discount('pct10', 'percentage', 10),
    discount('fixed2000', 'fixed_amount', 2000),
    discount('fixed300', null, 300),
  ],
  taxes: [
    tax('vat', 19.25),
    tax('vat5', 5),
    tax('noRate', null),
    tax('stamp', null, 500),
    tax('withhold5', 5, null, true),
    tax('fixedWithhold', 10, 200, true),
  ],
};

describe('computeTotals', () => {
  // [case, line prices × quantities, discount ids, tax ids, expected totals]
  const cases: [
    string,
    [number, number][],
    string[],
    string[],
    [number, number, number, number],
  ][] = [
    [
      'plain sum of price × quantity',
      [
        [1000, 2],
        [250.5, 3],
      ],
      [],
      [],
      [2751.5, 0, 0, 2751.5],
    ],
    ['10 % and a 19.25 % tax', [[15000, 1]], ['pct10'], ['vat'], [15000, 1500, 2598.75, 16098.75]],
    [
      'fixed discount larger than the subtotal',
      [[1500, 1]],
      ['fixed2000'],
      ['vat', 'stamp'],
      [1500, 1500, 500, 500],
    ],
    [
      'discount larger than the subtotal with only a withholding',
      [[1500, 1]],
      ['fixed2000'],
      ['fixedWithhold'],
      [1500, 1500, -200, 0],
    ],
    ['withholding lowers the total', [[10000, 1]], [], ['withhold5'], [10000, 0, -500, 9500]],
    ['rates do not compound', [[10000, 1]], [], ['vat', 'vat5'], [10000, 0, 2425, 12425]],
    [
      'a fixed tax counts once whatever the lines',
      [
        [100, 3],
        [200, 1],
        [50, 4],
      ],
      [],
      ['stamp'],
      [700, 0, 500, 1200],
    ],
    ['fixed amount wins over the rate', [[1000, 1]], [], ['fixedWithhold'], [1000, 0, -200, 800]],
    ['a missing rate counts 0', [[1000, 1]], [], ['noRate'], [1000, 0, 0, 1000]],
    [
      'fixed discount under the subtotal, tax on the base',
      [[1000, 1]],
      ['fixed300'],
      ['vat5'],
      [1000, 300, 35, 735],
    ],
    [
      'ids gone from the reference stop counting',
      [[1000, 1]],
      ['gone'],
      ['gone-too'],
      [1000, 0, 0, 1000],
    ],
    ['empty cart', [], ['pct10'], ['stamp'], [0, 0, 500, 500]],
  ];

  it.each(cases)(
    '%s',
    (_name, lines, discountIds, taxIds, [subtotal, discountTotal, taxTotal, total]) => {
      const cart = {
        ...cartOf(...lines.map(([price, quantity], i) => line(quantity, { id: `v${i}`, price }))),
        discountIds,
        taxIds,
      };
      const totals = computeTotals(cart, reference);
      expect(totals.subtotal).toBeCloseTo(subtotal, 9);
      expect(totals.discountTotal).toBeCloseTo(discountTotal, 9);
      expect(totals.taxTotal).toBeCloseTo(taxTotal, 9);
      expect(totals.total).toBeCloseTo(total, 9);
    },
  );

  it('keeps full precision (no rounding before display)', () => {
    const cart = { ...cartOf(line(1, { price: 0.333 })), taxIds: ['vat'] };
    expect(computeTotals(cart, reference).taxTotal).toBeCloseTo(0.0641025, 7);
  });
});
