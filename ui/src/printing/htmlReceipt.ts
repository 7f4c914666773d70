// The receipt as an HTML page, for printing on any printer through the system print dialog.
// Texts keep their accents here; every text from the record is escaped.

import QRCode from 'qrcode';
import { paperWidthOf, printableMillimetres } from './paper';
import { qrPayloadBytes } from './printerText';
import {
  DUPLICATE_MARK,
  formatReceiptAmount,
  formatReceiptDate,
  formatReceiptQuantity,
} from './receiptFormat';
import type { PaperWidth, ReceiptData } from './types';

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#039;',
};

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// The body is as wide as what the roll's heads can print, so that a 58 mm roll through the
// print dialog is not cut.
const style = (pageMillimetres: number) => `
body { font-family: monospace; width: ${pageMillimetres}mm; margin: 0 auto; padding: 8mm 2mm; color: #111; }
h1, p { margin: 0; text-align: center; }
h1 { font-size: 18px; }
.muted { font-size: 11px; color: #555; }
table { width: 100%; border-collapse: collapse; margin: 16px 0; font-size: 12px; }
td { padding: 5px 0; border-bottom: 1px dashed #bbb; vertical-align: top; }
td:last-child { text-align: right; }
.total { font-size: 15px; font-weight: 700; }
.qr { display: block; margin: 16px auto 0; }
`;

export async function renderQrDataUrl(content: string): Promise<string | null> {
  try {
    return await QRCode.toDataURL(content, {
      errorCorrectionLevel: 'H',
      margin: 1,
      width: 168,
      type: 'image/png',
    });
  } catch {
    return null;
  }
}

export interface HtmlReceiptOptions {
  width?: PaperWidth;
}

export async function buildHtmlReceipt(
  receipt: ReceiptData,
  options: HtmlReceiptOptions = {},
): Promise<string> {
  // The same payloads as on thermal paper: none that the ESC/POS receipt would refuse.
  const qr =
    receipt.showQrCode && qrPayloadBytes(receipt.qrContent)
      ? await renderQrDataUrl(receipt.qrContent)
      : null;
  const e = escapeHtml;
  const amount = (value: number) => e(formatReceiptAmount(value, receipt.currency));
  const row = (left: string, right: string, cls = '') =>
    `<tr${cls ? ` class="${cls}"` : ''}><td>${left}</td><td>${right}</td></tr>`;

  const body: string[] = [];
  body.push(`<h1>${e(receipt.companyName ?? receipt.shopName)}</h1>`);
  if (receipt.companyName) body.push(`<p class="muted">${e(receipt.shopName)}</p>`);
  if (receipt.duplicate) body.push(`<p class="duplicate"><strong>${DUPLICATE_MARK}</strong></p>`);
  body.push(`<p><strong>${e(receipt.reference)}</strong></p>`);
  const when = formatReceiptDate(receipt.createdAt);
  body.push(`<p class="muted">${e(receipt.cashier ? `${when} · ${receipt.cashier}` : when)}</p>`);
  if (receipt.customer) {
    const { name, phone } = receipt.customer;
    body.push(`<p class="muted">Client : ${e(phone ? `${name} · ${phone}` : name)}</p>`);
  }
  const rows: string[] = [];
  for (const line of receipt.lines) {
    rows.push(
      row(`${e(formatReceiptQuantity(line.quantity))} × ${e(line.title)}`, amount(line.lineTotal)),
    );
  }
  rows.push(row('Sous-total', amount(receipt.subtotal)));
  for (const d of receipt.discounts) rows.push(row(e(d.label), `-${amount(d.amount)}`));
  for (const t of receipt.taxes) rows.push(row(e(t.label), amount(t.amount)));
  rows.push(row('Total', amount(receipt.total), 'total'));
  for (const p of receipt.payments) rows.push(row(e(p.label), amount(p.received)));
  rows.push(row('Monnaie', amount(receipt.changeTotal)));
  body.push(`<table>${rows.join('')}</table>`);
  if (qr) body.push(`<img class="qr" src="${qr}" width="140" height="140" alt="QR" />`);
  body.push(`<p class="muted">${e(receipt.reference)}</p>`);
  body.push('<p class="muted">Merci pour votre achat</p>');

  return htmlPage(
    receipt.reference,
    style(printableMillimetres(paperWidthOf(options.width))),
    body,
  );
}

// A printable page: what the print dialog gets, for a receipt or any paper document.
export function htmlPage(title: string, css: string, body: string[]): string {
  return `<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8" />
<title>${escapeHtml(title)}</title>
<style>${css}</style>
</head>
<body>
${body.join('\n')}
</body>
</html>
`;
}
