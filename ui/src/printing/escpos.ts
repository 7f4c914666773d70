// The ESC/POS byte stream of a receipt. The stream selects code page 863 first, writes each
// element followed by a reset to the plain left-aligned style, and ends with an initialise.

import {
  encodePrinterChars,
  encodePrinterText,
  qrPayloadBytes,
  toPrinterText,
  type EncodedText,
} from './printerText';
import { paperWidthOf } from './paper';
import {
  DUPLICATE_MARK,
  formatReceiptAmount,
  formatReceiptDate,
  formatReceiptQuantity,
} from './receiptFormat';
import type { EscPosOptions, ReceiptData } from './types';

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;

export const SELECT_CODE_PAGE_863 = [ESC, 0x74, 0x04];
export const INITIALISE = [ESC, 0x40];
export const RESET = [ESC, 0x21, 0x00, GS, 0x21, 0x00, ESC, 0x61, 0x00, GS, 0x42, 0x00];
export const DRAWER_KICK = [ESC, 0x70, 0x00, 0x19, 0x78];
export const FULL_CUT = [GS, 0x56, 0x30];
const BOLD_ON = [ESC, 0x45, 0x01];
const DOUBLE_HEIGHT = [GS, 0x21, 0x01];
const ALIGN = { left: [ESC, 0x61, 0x00], center: [ESC, 0x61, 0x01], right: [ESC, 0x61, 0x02] };
const QR_MODEL_2 = [GS, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00];
const QR_MODULE_3 = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, 0x03];
const QR_LEVEL_L = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x30];
const QR_PRINT = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30];
const SPACE = 0x20;

type Align = keyof typeof ALIGN;

interface TextStyle {
  align?: Align;
  bold?: boolean;
  doubleHeight?: boolean;
}

// Shared with the other documents printed on receipt paper (the shift report).
export class Stream {
  private buffer = new Uint8Array(4096);
  private length = 0;

  byte(b: number): void {
    if (this.length === this.buffer.length) {
      const grown = new Uint8Array(this.buffer.length * 2);
      grown.set(this.buffer);
      this.buffer = grown;
    }
    this.buffer[this.length++] = b;
  }

  push(bytes: readonly number[]): void {
    for (let i = 0; i < bytes.length; i++) this.byte(bytes[i]);
  }

  spaces(n: number): void {
    for (let i = 0; i < n; i++) this.byte(SPACE);
  }

  result(): Uint8Array {
    return this.buffer.slice(0, this.length);
  }

  text(text: string, style: TextStyle = {}): void {
    if (style.align) this.push(ALIGN[style.align]);
    if (style.bold) this.push(BOLD_ON);
    if (style.doubleHeight) this.push(DOUBLE_HEIGHT);
    this.push(encodePrinterText(text));
    this.byte(LF);
    this.push(RESET);
  }

  rule(width: number): void {
    for (let i = 0; i < width; i++) this.byte(0x2d);
    this.byte(LF);
    this.push(RESET);
  }

  feed(): void {
    this.byte(LF);
    this.push(RESET);
  }

  // Two texts on a line, the right one flush with the right margin and the left one broken
  // into pieces of the remaining columns. A right text that leaves no column for the left one
  // goes on its own line after it.
  row(left: string, right: string, width: number): void {
    const leftChars = encodePrinterChars(left);
    const rightBytes = encodePrinterText(right);
    const leftColumns = width - rightBytes.length;
    if (leftColumns <= 0) {
      for (const piece of breakIntoPieces(leftChars, width)) this.rowPiece(piece, width);
      this.rowPiece(rightBytes, rightBytes.length);
      this.push(RESET);
      return;
    }
    const pieces = breakIntoPieces(leftChars, leftColumns);
    const lineCount = Math.max(pieces.length, rightBytes.length > 0 ? 1 : 0);
    for (let i = 0; i < lineCount; i++) {
      if (i < pieces.length) this.rowCell(pieces[i], leftColumns);
      else this.spaces(leftColumns);
      if (i === 0 && rightBytes.length > 0) this.rowCell(rightBytes, rightBytes.length);
      else this.spaces(rightBytes.length);
      this.byte(LF);
    }
    this.push(RESET);
  }

  private rowCell(piece: number[], columns: number): void {
    this.push(ALIGN.left);
    this.push(piece);
    this.spaces(columns - piece.length);
    this.push(RESET);
  }

  private rowPiece(piece: number[], columns: number): void {
    this.rowCell(piece, columns);
    this.byte(LF);
  }

  // `data` is at most MAX_QR_PAYLOAD_BYTES long (see qrPayloadBytes).
  qrCode(data: number[]): void {
    const size = data.length + 3;
    this.push(ALIGN.center);
    this.push(QR_MODEL_2);
    this.push(QR_MODULE_3);
    this.push(QR_LEVEL_L);
    this.push([GS, 0x28, 0x6b, size & 0xff, (size >> 8) & 0xff, 0x31, 0x50, 0x30]);
    this.push(data);
    this.push(QR_PRINT);
    this.push(RESET);
  }

  drawerKick(): void {
    this.push(DRAWER_KICK);
    this.push(RESET);
  }

  cut(): void {
    for (let i = 0; i < 6; i++) this.byte(LF);
    this.push(FULL_CUT);
    this.push(RESET);
  }
}

// Pieces of at most `columns` bytes, breaking between characters; a character wider than a
// whole piece (only possible on a very narrow column) is split.
function breakIntoPieces({ bytes, starts }: EncodedText, columns: number): number[][] {
  const pieces: number[][] = [];
  let from = 0;
  let k = 0;
  while (from < bytes.length) {
    let to = Math.min(from + columns, bytes.length);
    if (to < bytes.length) {
      // Back to the start of the character that crosses the edge, unless it began the piece.
      while (k + 1 < starts.length && starts[k + 1] <= to) k++;
      if (starts[k] > from) to = starts[k];
    }
    pieces.push(bytes.slice(from, to));
    from = to;
  }
  return pieces;
}

function notEmpty(text: string | null | undefined): text is string {
  return text !== null && text !== undefined && text !== '';
}

export function buildEscPosReceipt(receipt: ReceiptData, options: EscPosOptions = {}): Uint8Array {
  const width = paperWidthOf(options.width);
  const amount = (value: number) => formatReceiptAmount(value, receipt.currency);
  const s = new Stream();
  s.push(SELECT_CODE_PAGE_863);

  s.text(toPrinterText(receipt.companyName ?? receipt.shopName), {
    align: 'center',
    bold: true,
    doubleHeight: true,
  });
  if (notEmpty(receipt.companyName)) s.text(toPrinterText(receipt.shopName), { align: 'center' });
  if (receipt.duplicate) s.text(DUPLICATE_MARK, { align: 'center', bold: true });
  s.feed();
  s.text(toPrinterText(receipt.reference), { align: 'center', bold: true });
  s.text(formatReceiptDate(receipt.createdAt), { align: 'center' });
  if (notEmpty(receipt.cashier)) s.text(`Caissier: ${toPrinterText(receipt.cashier)}`);
  if (receipt.customer) {
    const { name, phone, email } = receipt.customer;
    s.rule(width);
    s.text('Client');
    s.text(toPrinterText(name));
    const contact = [phone, email].filter(notEmpty);
    if (contact.length > 0) s.text(toPrinterText(contact.join(' ')));
  }
  s.rule(width);
  for (const line of receipt.lines) {
    s.text(`${formatReceiptQuantity(line.quantity)} x ${toPrinterText(line.title)}`);
    // Padded to the paper's width rather than right-aligned by the printer: a head wider than
    // the chosen width would otherwise put line amounts further right than the totals.
    s.row('', amount(line.lineTotal), width);
  }
  s.rule(width);
  s.row('Sous-total', amount(receipt.subtotal), width);
  for (const d of receipt.discounts) s.row(toPrinterText(d.label), `-${amount(d.amount)}`, width);
  for (const t of receipt.taxes) s.row(toPrinterText(t.label), amount(t.amount), width);
  s.row('TOTAL', amount(receipt.total), width);
  s.rule(width);
  for (const p of receipt.payments) s.row(toPrinterText(p.label), amount(p.received), width);
  // A change below what the receipt can print (a total with more decimals than shown) is none.
  if (receipt.changeTotal >= 0.005) s.row('Monnaie rendue', amount(receipt.changeTotal), width);
  if (notEmpty(receipt.note)) {
    s.rule(width);
    s.text(toPrinterText(receipt.note));
  }
  s.feed();
  s.text('Merci de votre achat', { align: 'center' });
  s.feed();
  const qr = receipt.showQrCode ? qrPayloadBytes(receipt.qrContent) : null;
  if (qr) {
    s.qrCode(qr);
    s.feed();
  }
  if (options.openDrawer) s.drawerKick();
  if (options.cut ?? true) s.cut();
  s.push(INITIALISE);
  return s.result();
}
