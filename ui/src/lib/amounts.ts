// Amounts typed by a cashier and amounts compared or summed by the till. The platform sends
// plain numbers in the currency's unit; sums and comparisons are made in the currency's minor
// unit so that 0.1 × 3 equals 0.3 and a sale paid 19.85 on a total of 19.849999… counts as paid.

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

// The amount rounded to what the currency can express: the only form that may be shown in an
// amount field or stored as a payment.
export function roundToCurrency(amount: number, currencyCode: string | null | undefined): number {
  return fromMinor(toMinor(amount, currencyCode), currencyCode);
}

export function sumAmounts(
  amounts: readonly number[],
  currencyCode: string | null | undefined,
): number {
  return fromMinor(
    amounts.reduce((sum, amount) => sum + toMinor(amount, currencyCode), 0),
    currencyCode,
  );
}

// -1, 0 or 1 as a is below, equal to or above b once both are in the currency's minor unit.
export function compareAmounts(
  a: number,
  b: number,
  currencyCode: string | null | undefined,
): number {
  return Math.sign(toMinor(a, currencyCode) - toMinor(b, currencyCode));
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
// exponent, and no more decimals than the currency has.
export function amountFieldText(amount: number, currencyCode: string | null | undefined): string {
  const decimals = currencyDecimals(currencyCode);
  const minor = toMinor(amount, currencyCode);
  if (decimals === 0) return plain(minor);
  const sign = minor < 0 ? '-' : '';
  const abs = Math.abs(minor);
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
