// Amounts on the till's screen: French grouping with the narrow no-break space, decimal comma,
// at most two decimals, then the currency name.
// TODO(till): use the catalogue's formatMoney once it is in main.
const FORMAT = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 2 });

export function formatMoney(amount: number, currencyName: string): string {
  const text = FORMAT.format(Object.is(amount, -0) ? 0 : amount).replace(/[\s\u00a0]/g, '\u202f');
  return `${text} ${currencyName}`.trim();
}
