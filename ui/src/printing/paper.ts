// The paper widths the till prints on: characters per line for the ESC/POS receipt, the roll
// for the HTML one. 58 mm rolls hold 32 characters; 80 mm heads print 42, or 48 on 576-dot
// heads.

import type { PaperWidth } from './types';

export interface PaperChoice {
  width: PaperWidth;
  paper: '58 mm' | '80 mm';
  label: string;
}

export const PAPER_CHOICES: readonly PaperChoice[] = [
  { width: 32, paper: '58 mm', label: '58 mm · 32 caractères' },
  { width: 42, paper: '80 mm', label: '80 mm · 42 caractères' },
  { width: 48, paper: '80 mm', label: '80 mm · 48 caractères' },
];

export const DEFAULT_PAPER_WIDTH: PaperWidth = 32;

export function isPaperWidth(value: unknown): value is PaperWidth {
  return PAPER_CHOICES.some((c) => c.width === value);
}

export function paperWidthOf(value: unknown): PaperWidth {
  return isPaperWidth(value) ? value : DEFAULT_PAPER_WIDTH;
}

// What the printed page may cover on each roll: the printable width of its heads (48 mm of a
// 58 mm roll, 72 mm of an 80 mm one).
export function printableMillimetres(width: PaperWidth): number {
  return PAPER_CHOICES.find((c) => c.width === width)?.paper === '80 mm' ? 72 : 48;
}
