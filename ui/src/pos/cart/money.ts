// Stand-in for the till's shared amount formatter until it lands beside the shared records;
// the cart imports amounts only through this file so that the switch is one line.
const FRENCH = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 });

export function formatMoney(amount: number, currencyName: string): string {
  return `${FRENCH.format(amount).replace(/\u00a0/g, '\u202f')} ${currencyName}`;
}
