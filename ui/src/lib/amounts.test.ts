import { describe, expect, it } from 'vitest';
import {
  NOT_AN_AMOUNT,
  NOT_A_COUNT,
  amountFieldText,
  compareAmounts,
  parseAmount,
  parseCount,
  sumAmounts,
  toMinor,
} from './amounts';

describe('parseAmount', () => {
  it.each([
    ['12,50', 12.5],
    ['12.50', 12.5],
    ['1 250', 1250],
    ['1\u202f250,5', 1250.5],
    ['1\u00a0250', 1250],
    [' 7 ', 7],
    [',5', 0.5],
    ['3,', 3],
    ['-2,5', -2.5],
    ['', 0],
  ])('reads %j as %d', (text, value) => {
    expect(parseAmount(text)).toEqual({ ok: true, value });
  });

  it.each(['abc', '12,5,0', '1e3', '12€', '--1', '.', '0x10', 'Infinity'])(
    'refuses %j instead of reading it as 0',
    (text) => {
      expect(parseAmount(text)).toEqual({ ok: false, message: NOT_AN_AMOUNT });
    },
  );
});

describe('minor units', () => {
  it('compares a float sum that falls short by rounding noise as equal', () => {
    const paid = 19.849999999999998;
    expect(compareAmounts(paid, 19.85, 'EUR')).toBe(0);
    expect(sumAmounts([0.1, 0.1, 0.1], 'EUR')).toBe(0.3);
  });

  it('has no minor unit for the CFA francs', () => {
    expect(toMinor(1500.4, 'XAF')).toBe(1500);
    expect(toMinor(1500.4, 'EUR')).toBe(150040);
  });

  it.each([
    [1.7e-15, 'EUR', '0'],
    [12.5, 'EUR', '12,50'],
    [19.849999999999998, 'EUR', '19,85'],
    [-3.1, 'EUR', '-3,10'],
    [27000, 'XAF', '27000'],
    [1e21, 'XAF', '1000000000000000000000'],
  ])('fills the amount field with %d %s as %j', (amount, currency, text) => {
    expect(amountFieldText(amount, currency)).toBe(text);
  });
});

describe('parseCount', () => {
  it.each([
    ['3', { ok: true, value: 3 }],
    ['', { ok: true, value: 0 }],
    ['1 000', { ok: true, value: 1000 }],
    ['2,5', { ok: false, message: NOT_A_COUNT }],
    ['-1', { ok: false, message: NOT_A_COUNT }],
    ['deux', { ok: false, message: NOT_A_COUNT }],
  ])('reads %j', (text, result) => {
    expect(parseCount(text)).toEqual(result);
  });
});
