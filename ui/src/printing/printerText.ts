// Text on its way to a thermal printer. Free texts (titles, names, labels, notes) lose their
// accents and typographic quotes first (`toPrinterText`); every text is then written in code
// page 863, the one the stream selects, so what is sent is what prints and one byte is one
// column.

import { CP437, CP863 } from './codePages';

// Free texts can come from outside the shop (a customer's own sign-up): a control character
// in one would reach the printer as a command (cut, drawer, code page).
function withoutControls(text: string): string {
  let out = '';
  for (const ch of text.replace(/\r\n/g, '\n')) {
    const code = ch.charCodeAt(0);
    if (ch === '\r' || ch === '\n') out += ' ';
    else if (code >= 0x20 && (code < 0x7f || code > 0x9f)) out += ch;
  }
  return out;
}

export function toPrinterText(text: string): string {
  return withoutControls(
    text
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/[\u2018\u2019]/g, "'")
      .replace(/[\u201c\u201d]/g, '"')
      .replace(/[\u2013\u2014]/g, '-')
      .replace(/€/g, 'EUR'),
  );
}

// What the code page lacks, written with what it has (and the no-break space, which some
// printers show as a glyph).
const SPELLED_OUT: Record<string, string> = {
  œ: 'oe',
  Œ: 'OE',
  æ: 'ae',
  Æ: 'AE',
  ẞ: 'SS',
  ø: 'o',
  Ø: 'O',
  đ: 'd',
  Đ: 'D',
  ð: 'd',
  Ð: 'D',
  ł: 'l',
  Ł: 'L',
  ı: 'i',
  þ: 'th',
  Þ: 'Th',
  '…': '...',
  '€': 'EUR',
  '‘': "'",
  '’': "'",
  '‚': "'",
  '′': "'",
  '“': '"',
  '”': '"',
  '„': '"',
  '″': '"',
  '‐': '-',
  '‑': '-',
  '–': '-',
  '—': '-',
  '−': '-',
  '•': '-',
  '×': 'x',
  '¡': '!',
  '¿': '?',
  '©': '(c)',
  '®': '(R)',
  '™': 'TM',
  '\u2009': ' ',
  '\u202f': ' ',
  '\u00a0': ' ',
};

function encodeChar(ch: string, table: Map<string, number>, out: number[]): void {
  const code = ch.codePointAt(0)!;
  if (code < 0x80) {
    out.push(code);
    return;
  }
  const spelled = SPELLED_OUT[ch];
  if (spelled !== undefined) {
    for (const c of spelled) encodeChar(c, table, out);
    return;
  }
  const byte = table.get(ch);
  if (byte !== undefined) {
    out.push(byte);
    return;
  }
  // A letter with a mark the code page lacks (ą, ň…) prints as its base letter.
  const base = ch.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  if (base !== ch && base.length > 0) {
    for (const c of base) encodeChar(c, table, out);
    return;
  }
  out.push(0x3f);
}

// The bytes of each printed character of `text`, one group per character of the text, so that
// a line break never splits what one character became ("œ" → "oe").
export function encodePrinterChars(text: string): number[][] {
  const groups: number[][] = [];
  for (const ch of withoutControls(text)) {
    const bytes: number[] = [];
    encodeChar(ch, CP863, bytes);
    if (bytes.length > 0) groups.push(bytes);
  }
  return groups;
}

export function encodePrinterText(text: string): number[] {
  return encodePrinterChars(text).flat();
}

// The QR payload is read by printers in code page 437; what it lacks becomes "?". It is data
// inside a length-prefixed command, so it is not transliterated.
export function encodeQrPayload(text: string): number[] {
  const out: number[] = [];
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    out.push(code < 0x80 ? code : (CP437.get(ch) ?? 0x3f));
  }
  return out;
}
