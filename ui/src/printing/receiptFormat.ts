// The number, date and quantity forms shared by the paper and the HTML receipts.

// The line under the title of a copy printed again from the history.
export const DUPLICATE_MARK = 'DUPLICATA';

const AMOUNT_FORMAT = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 });

export function formatReceiptAmount(value: number, currency: string): string {
  // A value that rounds to zero must not print as "-0".
  const shown = Math.abs(value) < 0.005 ? 0 : value;
  const number = AMOUNT_FORMAT.format(shown).replace(/[\u202f\u00a0]/g, ' ');
  return currency === '' ? number : `${number} ${currency}`;
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

// Local time, dd/mm/yyyy hh:mm:ss.
export function formatReceiptDate(createdAt: number): string {
  const d = new Date(createdAt);
  const date = `${twoDigits(d.getDate())}/${twoDigits(d.getMonth() + 1)}/${d.getFullYear()}`;
  const time = `${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}:${twoDigits(d.getSeconds())}`;
  return `${date} ${time}`;
}

// A plain decimal: no grouping, a point before any decimals, no trailing zeros.
// Quantities are rounded to six decimals so that a sum like 0.1 + 0.2 prints as 0.3.
export function formatReceiptQuantity(quantity: number): string {
  const text = quantity.toFixed(6).replace(/\.?0+$/, '');
  return text === '-0' ? '0' : text;
}
