// The shift report as lines, the same on screen, on receipt paper and in the print dialog.
import type { PrintDocument, PrintLine } from '../../printing';
import { formatReceiptDate } from '../../printing/receiptFormat';
import type { ReportPeriod } from './period';
import type { ShiftReport, UnsentSale } from './shiftReport';

export interface ReportHeader {
  shopName: string;
  companyName: string | null;
  deviceCode: string;
  // When the report is read or printed; the end shown for a running period.
  printedAt: number;
}

export const NO_SALES = 'Aucune vente sur cette période.';

export function allReceivedText(count: number): string {
  return `Toutes les ventes (${count}) ont été reçues par la plateforme.`;
}

// The ledger's lines: every sale received, or which are not yet and why.
export function ledgerLines(report: ShiftReport): PrintLine[] {
  if (report.salesCount === 0) return [{ kind: 'text', text: NO_SALES }];
  if (report.synced === report.salesCount) {
    return [{ kind: 'text', text: allReceivedText(report.salesCount) }];
  }
  const lines: PrintLine[] = [];
  const group = (title: string, sales: UnsentSale[]) => {
    if (sales.length === 0) return;
    lines.push({ kind: 'text', text: `${title} (${sales.length}) :`, bold: true });
    for (const sale of sales) {
      lines.push({
        kind: 'text',
        text: sale.reason ? `${sale.reference} — ${sale.reason}` : sale.reference,
      });
    }
  };
  lines.push({
    kind: 'text',
    text: `Reçues par la plateforme : ${report.synced} sur ${report.salesCount}.`,
  });
  group('En attente d’envoi', report.pending);
  group('En erreur', report.failed);
  group('Retenues comme incomplètes', report.held);
  return lines;
}

export function taxLabel(tax: { name: string; rate: number | null; withholding: boolean }): string {
  // The rate beside the name, unless the name already says it ("TVA 19,25 %").
  const rate = tax.rate !== null && tax.rate !== 0 ? String(tax.rate).replace('.', ',') : '';
  const label = rate !== '' && !tax.name.includes(rate) ? `${tax.name} ${rate} %` : tax.name;
  return tax.withholding ? `Retenue à la source : ${label}` : label;
}

export function reportTitle(period: ReportPeriod): string {
  return `RAPPORT ${period.kind}`;
}

export function reportDocument(
  report: ShiftReport,
  period: ReportPeriod,
  header: ReportHeader,
  money: (amount: number) => string,
): PrintDocument {
  const end = period.running ? header.printedAt : period.to - 1;
  const lines: PrintLine[] = [
    { kind: 'heading', text: reportTitle(period) },
    { kind: 'center', text: header.companyName ?? header.shopName, bold: true },
  ];
  if (header.companyName) lines.push({ kind: 'center', text: header.shopName });
  lines.push(
    { kind: 'center', text: `Appareil ${header.deviceCode}` },
    { kind: 'center', text: `Du ${formatReceiptDate(period.from)}` },
    { kind: 'center', text: `Au ${formatReceiptDate(end)}` },
    { kind: 'center', text: `Imprimé le ${formatReceiptDate(header.printedAt)}` },
    { kind: 'rule' },
    { kind: 'row', left: 'Nombre de ventes', right: String(report.salesCount) },
    { kind: 'row', left: 'Ventes brutes', right: money(report.gross) },
    { kind: 'row', left: 'Remises', right: `-${money(report.discounts)}` },
  );
  for (const tax of report.taxes) {
    lines.push({ kind: 'row', left: taxLabel(tax), right: money(tax.amount) });
  }
  if (report.otherTaxes !== 0) {
    lines.push({ kind: 'row', left: 'Autres taxes', right: money(report.otherTaxes) });
  }
  lines.push(
    { kind: 'row', left: 'Total net', right: money(report.net), bold: true },
    { kind: 'rule' },
    { kind: 'text', text: 'Encaissements', bold: true },
  );
  for (const p of report.payments) {
    lines.push({ kind: 'row', left: `${p.label} (${p.count})`, right: money(p.amount) });
  }
  lines.push(
    { kind: 'row', left: 'Total encaissé', right: money(report.paid), bold: true },
    { kind: 'row', left: 'Monnaie rendue', right: money(report.change) },
    { kind: 'rule' },
  );
  if (report.firstReference && report.lastReference) {
    lines.push(
      { kind: 'row', left: 'Première vente', right: report.firstReference },
      { kind: 'row', left: 'Dernière vente', right: report.lastReference },
    );
  }
  if (report.cashiers.length > 1) {
    lines.push({ kind: 'text', text: `Caissiers : ${report.cashiers.join(', ')}` });
  }
  lines.push({ kind: 'rule' }, ...ledgerLines(report));
  return { title: `${reportTitle(period)} ${header.deviceCode}`, lines };
}
