// A camera for the web engine's fake capture device: a short Y4M video of an EAN-13 code, drawn
// here so that no picture comes from outside.
import { writeFileSync } from 'node:fs';

const L = [
  '0001101',
  '0011001',
  '0010011',
  '0111101',
  '0100011',
  '0110001',
  '0101111',
  '0111011',
  '0110111',
  '0001011',
];
const R = L.map((bits) => [...bits].map((b) => (b === '1' ? '0' : '1')).join(''));
const G = R.map((bits) => [...bits].reverse().join(''));
const PARITY = [
  'LLLLLL',
  'LLGLGG',
  'LLGGLG',
  'LLGGGL',
  'LGLLGG',
  'LGGLLG',
  'LGGGLL',
  'LGLGLG',
  'LGLGGL',
  'LGGLGL',
];

// The 95 modules of an EAN-13 symbol ('1' is a bar).
export function ean13Modules(code: string): string {
  if (!/^\d{13}$/.test(code)) throw new Error(`not an EAN-13: ${code}`);
  const d = [...code].map(Number);
  const left = d
    .slice(1, 7)
    .map((digit, i) => (PARITY[d[0]][i] === 'L' ? L : G)[digit])
    .join('');
  const right = d
    .slice(7)
    .map((digit) => R[digit])
    .join('');
  return `101${left}01010${right}101`;
}

export function writeBarcodeVideo(file: string, code: string, frames = 10) {
  const width = 640;
  const height = 480;
  const module = 5;
  const modules = ean13Modules(code);
  const x0 = Math.floor((width - modules.length * module) / 2);
  const row = Buffer.alloc(width, 235);
  for (let i = 0; i < modules.length; i++)
    if (modules[i] === '1') row.fill(16, x0 + i * module, x0 + (i + 1) * module);
  const luma = Buffer.alloc(width * height, 235);
  for (let y = 120; y < 360; y++) row.copy(luma, y * width);
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const parts: Buffer[] = [Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\n`)];
  for (let f = 0; f < frames; f++) parts.push(Buffer.from('FRAME\n'), luma, chroma);
  writeFileSync(file, Buffer.concat(parts));
}
