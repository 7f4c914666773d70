import { describe, expect, it } from 'vitest';
import type { Discount, Tax } from '../types';
import {
  discountEntry,
  matchesSearch,
  offeredDiscounts,
  taxEntry,
  toggleDiscount,
  toggleTax,
} from './offers';

const discount = (overrides: Partial<Discount>): Discount => ({
  id: 'd',
  title: 'Soldes',
  code: null,
  type: 'percentage',
  value: 10,
  shopIds: [],
  ...overrides,
});
const tax = (overrides: Partial<Tax>): Tax => ({
  id: 't',
  name: 'TVA',
  rate: 19.25,
  fixedAmount: null,
  isWithholding: false,
  ...overrides,
});

describe('offers', () => {
  it('offers discounts of every shop or of the cart shop', () => {
    const list = [
      discount({ id: 'all' }),
      discount({ id: 'here', shopIds: ['s2', 's1'] }),
      discount({ id: 'elsewhere', shopIds: ['s2'] }),
    ];
    expect(offeredDiscounts(list, 's1').map((d) => d.id)).toEqual(['all', 'here']);
  });

  it.each([
    [
      'percent with a code',
      discount({ code: 'NOEL', type: 'percentage', value: 12.5 }),
      'NOEL · 12.5%',
    ],
    ['fixed without a code', discount({ type: 'fixed_amount', value: 1500 }), '1\u202f500 FCFA'],
    ['no type is a fixed amount', discount({ type: null, value: 0.5 }), '0,5 FCFA'],
  ])('discount subtitle: %s', (_name, d, subtitle) => {
    expect(discountEntry(d, 'FCFA').subtitle).toBe(subtitle);
  });

  it.each([
    ['rate', tax({}), '19.25%'],
    ['missing rate', tax({ rate: null }), '0%'],
    ['fixed amount wins', tax({ rate: 5, fixedAmount: 2500 }), '2\u202f500 FCFA'],
    ['withholding', tax({ rate: 5, isWithholding: true }), '5% · Retenue'],
  ])('tax subtitle: %s', (_name, t, subtitle) => {
    expect(taxEntry(t, 'FCFA').subtitle).toBe(subtitle);
  });

  it.each([
    ['noel', true],
    ['  SOLD ', true],
    ['percent', true],
    ['12.5', true],
    ['TVA', false],
  ])('discount search "%s"', (search, found) => {
    const entry = discountEntry(discount({ code: 'NOEL', value: 12.5 }), 'FCFA');
    expect(matchesSearch(entry, search)).toBe(found);
  });

  it.each([
    ['retenue', false],
    ['2500', true],
    ['2\u202f500', true],
    ['airsi', true],
  ])('tax search "%s"', (search, found) => {
    const entry = taxEntry(tax({ name: 'AIRSI', rate: 5, fixedAmount: 2500 }), 'FCFA');
    expect(matchesSearch(entry, search)).toBe(found);
  });

  it('keeps one discount at most and toggles taxes', () => {
    expect(toggleDiscount([], 'a')).toEqual(['a']);
    expect(toggleDiscount(['a'], 'b')).toEqual(['b']);
    expect(toggleDiscount(['b'], 'b')).toEqual([]);
    expect(toggleTax(['a'], 'b')).toEqual(['a', 'b']);
    expect(toggleTax(['a', 'b'], 'a')).toEqual(['b']);
  });
});
