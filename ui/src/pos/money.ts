// Amounts stay as the platform sends them; only their text is rounded, to two fraction digits.
const NARROW_NBSP = '\u202f';

export function formatMoney(amount: number, currencyName: string): string {
  const value = Number.isFinite(amount) ? amount : 0;
  const [whole, fraction = ''] = Math.abs(value).toFixed(2).split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, NARROW_NBSP);
  const digits = fraction.replace(/0+$/, '');
  const text = digits ? `${grouped},${digits}` : grouped;
  // A negative amount that rounds to zero reads as zero, not "-0".
  const negative = value < 0 && /[1-9]/.test(whole + digits);
  return `${negative ? '-' : ''}${text} ${currencyName}`;
}
