// Reads a receipt stream back the way a code-page-863 printer would, so that layout tests
// (here and end to end) read as text: printed lines with their alignment and style, the QR
// payloads, drawer pulses and cuts, in order. A byte outside the builder's vocabulary throws,
// so a stray command in the stream fails the test that reads it.

import { cp863Char } from '../codePages';

export type PrintedAlign = 'left' | 'center' | 'right';

export interface PrintedLine {
  kind: 'line';
  text: string;
  // Alignment and style in force when the line's first character was printed (or at its
  // line feed when it is empty).
  align: PrintedAlign;
  bold: boolean;
  doubleHeight: boolean;
}

export type PrintedItem =
  PrintedLine | { kind: 'qr'; payload: string } | { kind: 'drawer' } | { kind: 'cut' };

export interface ReadReceipt {
  items: PrintedItem[];
  lines: PrintedLine[];
  // The printed text, one entry per line feed.
  text: string[];
  qrPayloads: string[];
  drawerKicks: number;
  cuts: number;
  codePage: number | null;
  // Whether the stream ends with the initialise command.
  endsWithInitialise: boolean;
}

const ALIGNS: PrintedAlign[] = ['left', 'center', 'right'];

export function readEscPos(stream: Uint8Array | readonly number[]): ReadReceipt {
  const b = Array.from(stream);
  const items: PrintedItem[] = [];
  let align: PrintedAlign = 'left';
  let bold = false;
  let doubleHeight = false;
  let codePage: number | null = null;
  let endsWithInitialise = false;
  let current: PrintedLine | null = null;

  const startLine = () => {
    current ??= { kind: 'line', text: '', align, bold, doubleHeight };
    return current;
  };
  const fail = (at: number, what: string): never => {
    throw new Error(`Unexpected ${what} at offset ${at}: ${hex(b.slice(at, at + 8))}`);
  };

  let i = 0;
  while (i < b.length) {
    const byte = b[i];
    endsWithInitialise = false;
    if (byte === 0x0a) {
      items.push(startLine());
      current = null;
      i += 1;
    } else if (byte === 0x1b) {
      const cmd = b[i + 1];
      if (cmd === 0x74) {
        codePage = b[i + 2];
        i += 3;
      } else if (cmd === 0x61) {
        align = ALIGNS[b[i + 2] % 3] ?? fail(i, 'alignment');
        i += 3;
      } else if (cmd === 0x45) {
        bold = b[i + 2] === 1;
        i += 3;
      } else if (cmd === 0x21) {
        bold = (b[i + 2] & 0x08) !== 0;
        doubleHeight = (b[i + 2] & 0x10) !== 0;
        i += 3;
      } else if (cmd === 0x70) {
        items.push({ kind: 'drawer' });
        i += 5;
      } else if (cmd === 0x40) {
        align = 'left';
        bold = false;
        doubleHeight = false;
        endsWithInitialise = true;
        i += 2;
      } else {
        fail(i, 'ESC command');
      }
    } else if (byte === 0x1d) {
      const cmd = b[i + 1];
      if (cmd === 0x21) {
        doubleHeight = (b[i + 2] & 0x0f) !== 0;
        i += 3;
      } else if (cmd === 0x42) {
        i += 3;
      } else if (cmd === 0x56) {
        items.push({ kind: 'cut' });
        i += 3;
      } else if (cmd === 0x28 && b[i + 2] === 0x6b) {
        const size = b[i + 3] + 256 * b[i + 4];
        const fn = b[i + 6];
        if (fn === 0x50) {
          const data = b.slice(i + 8, i + 5 + size);
          items.push({ kind: 'qr', payload: data.map(cp437Char).join('') });
        }
        i += 5 + size;
      } else {
        fail(i, 'GS command');
      }
    } else if (byte < 0x20 || byte === 0x7f) {
      fail(i, 'control byte');
    } else {
      startLine().text += cp863Char(byte);
      i += 1;
    }
  }
  if (current) items.push(current);

  const lines = items.filter((item): item is PrintedLine => item.kind === 'line');
  return {
    items,
    lines,
    text: lines.map((l) => l.text),
    qrPayloads: items.flatMap((item) => (item.kind === 'qr' ? [item.payload] : [])),
    drawerKicks: items.filter((item) => item.kind === 'drawer').length,
    cuts: items.filter((item) => item.kind === 'cut').length,
    codePage,
    endsWithInitialise,
  };
}

function cp437Char(byte: number): string {
  // Payloads in tests are ASCII; anything else reads as "?" like an unknown character.
  return byte < 0x80 ? String.fromCharCode(byte) : '?';
}

export function hex(bytes: Uint8Array | readonly number[]): string {
  return Array.from(bytes, (x) => x.toString(16).padStart(2, '0').toUpperCase()).join(' ');
}
