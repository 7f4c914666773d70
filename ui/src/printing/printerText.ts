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

export interface EncodedText {
  bytes: number[];
  // Where the bytes of each character of the text begin, so that a line break never splits
  // what one character became ("œ" → "oe").
  starts: number[];
}

// Receipts are built on every sale, so the common ASCII case stays on a tight path.
export function encodePrinterChars(text: string): EncodedText {
  const bytes: number[] = [];
  const starts: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x20 && code < 0x7f) {
      starts.push(bytes.length);
      bytes.push(code);
    } else if (code === 0x0a || code === 0x0d) {
      // CR LF is one break.
      if (code === 0x0d && text.charCodeAt(i + 1) === 0x0a) i++;
      starts.push(bytes.length);
      bytes.push(0x20);
    } else if (code >= 0xa0) {
      const cp = text.codePointAt(i)!;
      const ch = String.fromCodePoint(cp);
      if (cp > 0xffff) i++;
      const before = bytes.length;
      encodeChar(ch, CP863, bytes);
      if (bytes.length > before) starts.push(before);
    }
    // Other C0 controls, DEL and C1 controls are dropped.
  }
  return { bytes, starts };
}

export function encodePrinterText(text: string): number[] {
  return encodePrinterChars(text).bytes;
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

// A reference takes a few dozen bytes. The payload comes from outside the till (the platform
// names the order's reference): past 65 532 bytes the store command's two-byte length would
// wrap and the rest of the payload reach the printer as commands; well before that, the code
// would be wider than the paper.
export const MAX_QR_PAYLOAD_BYTES = 256;

// The bytes of a QR code for `text`, or null when the receipt prints none: a payload longer
// than MAX_QR_PAYLOAD_BYTES, or one holding a control character, is no reference.
export function qrPayloadBytes(text: string): number[] | null {
  for (const ch of text) {
    const code = ch.codePointAt(0)!;
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return null;
  }
  const bytes = encodeQrPayload(text);
  return bytes.length <= MAX_QR_PAYLOAD_BYTES ? bytes : null;
}
