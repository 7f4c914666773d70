// The period's sales as a file a French spreadsheet opens as it is: UTF-8 with a byte-order
// mark, ";" between cells, decimal commas, one row per sale followed by one per payment.
import { formatReceiptDate } from '../../printing/receiptFormat';
import type { ReportSale } from './shiftReport';

export const CSV_HEADER = [
  'Type',
  'Référence',
  'Date',
  'Caissier',
  'Ventes brutes',
  'Remises',
  'Taxes',
  'Total',
  'Moyen de paiement',
  'Montant',
  'Montant reçu',
  'Monnaie rendue',
  'Envoi',
];

const STATE_TEXT: Record<ReportSale['state'], string> = {
  synced: 'Reçue par la plateforme',
  pending: 'En attente d’envoi',
  failed: 'En erreur',
  held: 'Retenue comme incomplète',
};

// The amount as the sale stored it, with a decimal comma and no grouping: the file carries
// the figures, not their display.
export function csvAmount(amount: number): string {
  if (!Number.isFinite(amount)) return '0';
  // Tiny float remainders come as exponents: written out instead.
  const text = String(amount);
  const plain = /e/i.test(text) ? amount.toFixed(12).replace(/\.?0+$/, '') : text;
  return plain === '-0' ? '0' : plain.replace('.', ',');
}

// A cell quoted when it holds a separator, a quote or a line break. A text a spreadsheet would
// read as a formula (a label typed as "=…") is kept a text.
export function csvCell(value: string): string {
  const text = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return /[;"\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function reportCsv(sales: ReportSale[]): string {
  const rows: string[][] = [CSV_HEADER];
  for (const sale of sales) {
    const when = formatReceiptDate(sale.soldAt);
    rows.push([
      'Vente',
      csvCell(sale.reference),
      when,
      csvCell(sale.cashier ?? ''),
      csvAmount(sale.gross),
      csvAmount(sale.discounts),
      csvAmount(sale.taxes),
      csvAmount(sale.total),
      '',
      '',
      '',
      '',
      STATE_TEXT[sale.state],
    ]);
    for (const p of sale.payments) {
      rows.push([
        'Paiement',
        csvCell(sale.reference),
        when,
        '',
        '',
        '',
        '',
        '',
        csvCell(p.label),
        csvAmount(p.amount),
        csvAmount(p.received),
        csvAmount(p.change),
        '',
      ]);
    }
  }
  return `\uFEFF${rows.map((r) => r.join(';')).join('\r\n')}\r\n`;
}

export function csvFileName(deviceCode: string, from: number): string {
  const d = new Date(from);
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  return `rapport-caisse-${deviceCode}-${day}.csv`;
}
