// Documents other than a sale's receipt that go to the receipt printer (the shift report):
// a list of plain lines, laid out on paper like the receipt (same code page, widths, framing)
// and as a page for the print dialog.

import { DRAWER_KICK, INITIALISE, RESET, SELECT_CODE_PAGE_863, Stream } from './escpos';
import { escapeHtml, htmlPage } from './htmlReceipt';
import { paperWidthOf, printableMillimetres } from './paper';
import { encodePrinterText, toPrinterText } from './printerText';
import type { EscPosOptions, PaperWidth } from './types';

export type PrintLine =
  // The document's title: large and bold.
  | { kind: 'heading'; text: string }
  | { kind: 'center'; text: string; bold?: boolean }
  | { kind: 'text'; text: string; bold?: boolean }
  // A label and its figure, the figure flush right.
  | { kind: 'row'; left: string; right: string; bold?: boolean }
  | { kind: 'rule' }
  | { kind: 'feed' };

export interface PrintDocument {
  title: string;
  lines: PrintLine[];
}

// A text broken between words into lines of the paper's width (a word longer than a line is
// cut): the printer's own wrapping would cut words anywhere.
export function wrapWords(text: string, width: number): string[] {
  const columns = (t: string) => encodePrinterText(t).length;
  const lines: string[] = [];
  let line = '';
  for (const word of text.split(' ').filter((w) => w !== '')) {
    const joined = line === '' ? word : `${line} ${word}`;
    if (columns(joined) <= width) {
      line = joined;
      continue;
    }
    if (line !== '') lines.push(line);
    let rest = word;
    while (columns(rest) > width) {
      let cut = width;
      while (cut > 1 && columns(rest.slice(0, cut)) > width) cut--;
      lines.push(rest.slice(0, cut));
      rest = rest.slice(cut);
    }
    line = rest;
  }
  if (line !== '' || lines.length === 0) lines.push(line);
  return lines;
}

// Free texts lose what the printer cannot show; figures are already printable.
export function buildEscPosDocument(
  document: PrintDocument,
  options: EscPosOptions = {},
): Uint8Array {
  const width = paperWidthOf(options.width);
  const s = new Stream();
  s.push(SELECT_CODE_PAGE_863);
  for (const line of document.lines) {
    switch (line.kind) {
      case 'heading':
        s.text(toPrinterText(line.text), { align: 'center', bold: true, doubleHeight: true });
        break;
      case 'center':
        for (const piece of wrapWords(toPrinterText(line.text), width))
          s.text(piece, { align: 'center', bold: line.bold });
        break;
      case 'text':
        for (const piece of wrapWords(toPrinterText(line.text), width))
          s.text(piece, { bold: line.bold });
        break;
      case 'row': {
        // The row element has no bold of its own: a bold row is printed with its label in
        // capitals, as the receipt prints TOTAL. A label too long for its column goes
        // between words onto lines of its own above the figure.
        const left = toPrinterText(line.bold ? line.left.toUpperCase() : line.left);
        const right = toPrinterText(line.right);
        const room = width - encodePrinterText(right).length - 1;
        const pieces = room > 0 ? wrapWords(left, room) : [left];
        for (const piece of pieces.slice(0, -1)) s.text(piece);
        s.row(pieces[pieces.length - 1], right, width);
        break;
      }
      case 'rule':
        s.rule(width);
        break;
      case 'feed':
        s.feed();
        break;
    }
  }
  s.feed();
  if (options.openDrawer) {
    s.push(DRAWER_KICK);
    s.push(RESET);
  }
  if (options.cut ?? true) s.cut();
  s.push(INITIALISE);
  return s.result();
}

const style = (pageMillimetres: number) => `
body { font-family: monospace; width: ${pageMillimetres}mm; margin: 0 auto; padding: 8mm 2mm; color: #111; font-size: 12px; }
h1, p { margin: 0; }
h1 { font-size: 18px; text-align: center; }
p { padding: 2px 0; }
.center { text-align: center; }
.bold { font-weight: 700; }
.row { display: flex; justify-content: space-between; gap: 8px; }
.row span:last-child { text-align: right; white-space: nowrap; }
hr { border: 0; border-top: 1px dashed #bbb; margin: 6px 0; }
.feed { height: 10px; }
`;

export function buildHtmlDocument(
  document: PrintDocument,
  options: { width?: PaperWidth } = {},
): string {
  const e = escapeHtml;
  const body = document.lines.map((line) => {
    switch (line.kind) {
      case 'heading':
        return `<h1>${e(line.text)}</h1>`;
      case 'center':
        return `<p class="center${line.bold ? ' bold' : ''}">${e(line.text)}</p>`;
      case 'text':
        return `<p${line.bold ? ' class="bold"' : ''}>${e(line.text)}</p>`;
      case 'row':
        return `<p class="row${line.bold ? ' bold' : ''}"><span>${e(line.left)}</span><span>${e(line.right)}</span></p>`;
      case 'rule':
        return '<hr />';
      case 'feed':
        return '<div class="feed"></div>';
    }
  });
  return htmlPage(document.title, style(printableMillimetres(paperWidthOf(options.width))), body);
}
