// Amounts typed by a cashier and amounts compared or summed by the till. The platform sends
// plain numbers in the currency's unit. Cash counts work in the currency's minor unit; a sale
// is settled to the hundredth in every currency, the precision at which the till shows and
// takes amounts, so that a total of 1 550,25 FCFA is settled by 1 550,25 and not by 1 550.

// Currencies without a minor unit among those the platform's shops use (ISO 4217 exponent 0).
const NO_MINOR_UNIT = new Set([
  'XAF',
  'XOF',
  'XPF',
  'KMF',
  'GNF',
  'RWF',
  'BIF',
  'DJF',
  'JPY',
  'KRW',
  'VND',
  'CLP',
  'ISK',
  'PYG',
  'UGX',
  'VUV',
]);

export function currencyDecimals(currencyCode: string | null | undefined): number {
  return NO_MINOR_UNIT.has((currencyCode ?? '').trim().toUpperCase()) ? 0 : 2;
}

// The amount in whole minor units (cents, or units for XAF).
export function toMinor(amount: number, currencyCode: string | null | undefined): number {
  const minor = Math.round(amount * 10 ** currencyDecimals(currencyCode));
  return Object.is(minor, -0) ? 0 : minor;
}

export function fromMinor(minor: number, currencyCode: string | null | undefined): number {
  return minor / 10 ** currencyDecimals(currencyCode);
}

// The amount in hundredths, rounded as `formatMoney` rounds it for display.
export function toHundredths(amount: number): number {
  if (!Number.isFinite(amount)) return 0;
  const hundredths = Math.round(Number(amount.toFixed(2)) * 100);
  return Object.is(hundredths, -0) ? 0 : hundredths;
}

export function roundToHundredth(amount: number): number {
  return toHundredths(amount) / 100;
}

// -1, 0 or 1 as a is below, equal to or above b to the hundredth: "enough paid" is decided
// on what the cashier sees, not on a fraction the till never shows.
export function compareSettled(a: number, b: number): number {
  return Math.sign(toHundredths(a) - toHundredths(b));
}

// Sums and differences of amounts as the decimals they are written as (the shortest text of
// each number, which is what every payload carries): 3 897,12 + 9 415,71 is 13 312,83, where
// float arithmetic gives 13 312,829999999998 and no float remainder adds back to the total.
// A settled sale's payments then add up to its amount exactly, whatever its decimals.
interface Decimal {
  digits: bigint;
  scale: number;
}

function decimalOf(amount: number): Decimal {
  if (!Number.isFinite(amount)) return { digits: 0n, scale: 0 };
  const [mantissa, exponent = '0'] = String(amount).toLowerCase().split('e');
  const negative = mantissa.startsWith('-');
  const [whole, fraction = ''] = mantissa.replace('-', '').split('.');
  let digits = BigInt(whole + fraction);
  let scale = fraction.length - Number(exponent);
  if (scale < 0) {
    digits *= 10n ** BigInt(-scale);
    scale = 0;
  }
  return { digits: negative ? -digits : digits, scale };
}

function decimalSum(terms: readonly Decimal[]): number {
  const scale = Math.max(0, ...terms.map((t) => t.scale));
  const digits = terms.reduce((sum, t) => sum + t.digits * 10n ** BigInt(scale - t.scale), 0n);
  const negative = digits < 0n;
  const text = (negative ? -digits : digits).toString().padStart(scale + 1, '0');
  const point = text.length - scale;
  const value = Number(`${text.slice(0, point)}.${text.slice(point)}0`);
  return negative ? -value : value;
}

export function exactSum(amounts: readonly number[]): number {
  return decimalSum(amounts.map(decimalOf));
}

export function exactDifference(a: number, b: number): number {
  const subtrahend = decimalOf(b);
  return decimalSum([decimalOf(a), { digits: -subtrahend.digits, scale: subtrahend.scale }]);
}

// How far the lines (price × quantity each) fall short of `amount`, in whole hundredths (negative
// when they go beyond it). Both sides are taken exactly, as integers at the finest decimal either
// is written with, and only the difference is rounded (half away from zero): a float sum of the
// lines and the till's own float sum of the same lines can straddle a rounding point, and must
// never read as a missing hundredth.
export function shortfallInHundredths(
  amount: number,
  lines: readonly { price: number; quantity: number }[],
): number {
  const terms = [
    decimalOf(amount),
    ...lines.map(({ price, quantity }) => {
      const p = decimalOf(price);
      const q = decimalOf(quantity);
      return { digits: -p.digits * q.digits, scale: p.scale + q.scale };
    }),
  ];
  const scale = Math.max(2, ...terms.map((t) => t.scale));
  const digits = terms.reduce((sum, t) => sum + t.digits * 10n ** BigInt(scale - t.scale), 0n);
  const unit = 10n ** BigInt(scale - 2);
  const magnitude = digits < 0n ? -digits : digits;
  const rounded = (magnitude + unit / 2n) / unit;
  return Number(digits < 0n ? -rounded : rounded);
}

// What is left of `total` once `paid` is paid.
export function remainderOf(total: number, paid: readonly number[]): number {
  return exactDifference(total, exactSum(paid));
}

export type ParsedAmount = { ok: true; value: number } | { ok: false; message: string };

export const NOT_AN_AMOUNT = 'Montant invalide : saisissez un nombre, par exemple 12,50.';

const SPACES = /[\s\u00a0\u202f]/g;

// What a cashier types: "12,50", "12.50", "1 250", "1 250,5" (spaces, no-break and narrow
// no-break spaces group thousands), an optional leading minus. Empty text is 0: an empty amount
// field means nothing received. Anything else is refused rather than read as 0.
export function parseAmount(text: string): ParsedAmount {
  const compact = text.replace(SPACES, '');
  if (compact === '') return { ok: true, value: 0 };
  if (!/^-?(\d+([.,]\d*)?|[.,]\d+)$/.test(compact)) return { ok: false, message: NOT_AN_AMOUNT };
  const value = Number(compact.replace(',', '.'));
  return Number.isFinite(value) ? { ok: true, value } : { ok: false, message: NOT_AN_AMOUNT };
}

// The text an amount field is filled with: French decimal comma, no grouping, never an
// exponent, and the hundredths the till shows (none when they are zero), in every currency.
export function amountFieldText(amount: number): string {
  // Beyond 10^15 a double holds no hundredths at all.
  if (Math.abs(amount) >= 1e15) return plain(Math.round(amount));
  const hundredths = toHundredths(amount);
  const sign = hundredths < 0 ? '-' : '';
  const abs = Math.abs(hundredths);
  const units = Math.floor(abs / 100);
  const cents = abs % 100;
  return cents === 0
    ? `${sign}${plain(units)}`
    : `${sign}${plain(units)},${String(cents).padStart(2, '0')}`;
}

// Whole numbers without the exponent String() gives from 1e21 on.
function plain(whole: number): string {
  return whole.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 0 });
}

export const NOT_A_COUNT = 'Quantité invalide : saisissez un nombre entier.';

export type ParsedCount = { ok: true; value: number } | { ok: false; message: string };

// Counts of banknotes and coins: whole, not negative; empty is 0.
export function parseCount(text: string): ParsedCount {
  const compact = text.replace(SPACES, '');
  if (compact === '') return { ok: true, value: 0 };
  return /^\d+$/.test(compact)
    ? { ok: true, value: Number(compact) }
    : { ok: false, message: NOT_A_COUNT };
}
