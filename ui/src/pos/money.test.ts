import { describe, expect, it } from 'vitest';
import { formatMoney } from './money';

const N = '\u202f';

describe('formatMoney', () => {
  it.each([
    [0, '0 FCFA'],
    [5, '5 FCFA'],
    [999, '999 FCFA'],
    [1000, `1${N}000 FCFA`],
    [1234567, `1${N}234${N}567 FCFA`],
    [1234.5, `1${N}234,5 FCFA`],
    [10.95, '10,95 FCFA'],
    [10.999, '11 FCFA'],
    [1.2, '1,2 FCFA'],
    [0.004, '0 FCFA'],
    [-0.001, '0 FCFA'],
    [-1500.25, `-1${N}500,25 FCFA`],
    [Number.NaN, '0 FCFA'],
  ])('%s', (amount, text) => {
    expect(formatMoney(amount, 'FCFA')).toBe(text);
  });

  it('puts the currency name after one space', () => {
    expect(formatMoney(8.9, '€')).toBe('8,9 €');
  });
});
