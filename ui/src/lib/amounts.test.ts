import { describe, expect, it } from 'vitest';
import {
  NOT_AN_AMOUNT,
  NOT_A_COUNT,
  amountFieldText,
  compareSettled,
  exactDifference,
  exactSum,
  parseAmount,
  parseCount,
  remainderOf,
  shortfallInHundredths,
  toHundredths,
  toMinor,
} from './amounts';
import { formatMoney } from '../pos/money';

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

describe('settling to the hundredth', () => {
  it('rounds as the amounts on screen are rounded', () => {
    for (const amount of [1550.25, 1550.254, 1550.255, 1.005, 0.125, 19.849999999999998, -3.1]) {
      const shown = formatMoney(amount, 'X')
        .replace(/[\u202f ]|X/g, '')
        .replace(',', '.');
      expect(toHundredths(amount) / 100, `${amount}`).toBe(Number(shown));
    }
  });

  it('decides "enough" on what is shown, in every currency', () => {
    expect(compareSettled(1550, 1550.25)).toBe(-1);
    expect(compareSettled(1550.25, 1550.25)).toBe(0);
    expect(compareSettled(19.849999999999998, 19.85)).toBe(0);
    expect(compareSettled(1550.26, 1550.254)).toBe(1);
  });

  // Pairs whose float difference, added back, misses the total in the last place.
  it.each([
    [13312.83, [3897.12]],
    [7662.3, [2158.94]],
    [101903.58495, [17083.54]],
    [0.30000000000000004, [0.1]],
    [16098.75, [1000, 2000.5, 33.33]],
    [1550.25, []],
    [0, []],
  ])('leaves of %d after %j what adds back to it exactly', (total, paid) => {
    const rest = remainderOf(total, paid);
    expect(exactSum([...paid, rest])).toBe(total);
    expect(Math.abs(rest - (total - paid.reduce((s, a) => s + a, 0)))).toBeLessThan(1e-9);
  });

  it.each([
    [[13312.83, -3897.12], 9415.71],
    [[20, -19.85], 0.15],
    [[0.1, 0.2], 0.3],
    [[1e21, 0.5], 1e21],
    [[1e-7, 2e-7], 3e-7],
    [[-5, 2.25], -2.75],
    [[Number.NaN, 1], 1],
  ])('adds %j as decimals to %d', (terms, sum) => {
    expect(exactSum(terms)).toBe(sum);
  });

  it('subtracts as decimals', () => {
    expect(exactDifference(2000, 1550.25)).toBe(449.75);
    expect(exactDifference(1550.25, 1550.25)).toBe(0);
    expect(exactDifference(101903.58495, 17083.54)).toBe(84820.04495);
  });

  it.each([
    [
      'the till’s float sum of its lines',
      629.75 * 2 + 573.18 + 132.82,
      [
        [629.75, 2],
        [573.18, 1],
        [132.82, 1],
      ],
      0,
    ],
    [
      '0.1 + 0.2',
      0.30000000000000004,
      [
        [0.1, 1],
        [0.2, 1],
      ],
      0,
    ],
    ['a line missing', 30, [[15, 1]], 1500],
    ['a quarter franc short', 1550.25, [[1550, 1]], 25],
    ['beyond the amount', 10, [[3.5, 3]], -50],
    ['half a hundredth short, rounded away from zero', 1.005, [[1, 1]], 1],
    ['fractional quantities', 3.75, [[2.5, 1.5]], 0],
    ['nothing for nothing', 0, [], 0],
  ])('counts %s as %j short of %d', (_name, amount, lines, short) => {
    const asLines = (lines as number[][]).map(([price, quantity]) => ({ price, quantity }));
    expect(shortfallInHundredths(amount as number, asLines)).toBe(short);
  });

  it('has no minor unit for the CFA francs in cash counts', () => {
    expect(toMinor(1500.4, 'XAF')).toBe(1500);
    expect(toMinor(1500.4, 'EUR')).toBe(150040);
  });

  it.each([
    [1.7e-15, '0'],
    [12.5, '12,50'],
    [19.849999999999998, '19,85'],
    [-3.1, '-3,10'],
    [27000, '27000'],
    [1550.25, '1550,25'],
    [1e21, '1000000000000000000000'],
  ])('fills the amount field with %d as %j', (amount, text) => {
    expect(amountFieldText(amount)).toBe(text);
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
