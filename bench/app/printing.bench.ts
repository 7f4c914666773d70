// Receipt building in the UI's own code: the ESC/POS stream of 10-, 100- and 500-line receipts
// and the HTML receipt with its QR image.
//   cd e2e && npx tsx ../bench/app/printing.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import { performance } from 'node:perf_hooks';
import { buildEscPosReceipt } from '../../ui/src/printing/escpos';
import { buildHtmlReceipt } from '../../ui/src/printing/htmlReceipt';
import { sampleReceipt } from '../../ui/src/printing/testing/receipts';
import type { ReceiptData } from '../../ui/src/printing/types';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

function receiptOf(lineCount: number): ReceiptData {
  return sampleReceipt({
    lines: Array.from({ length: lineCount }, (_, i) => ({
      title: `Article de démonstration n° ${i + 1} — œuvre`,
      quantity: 1 + (i % 3),
      unitPrice: 1250,
      lineTotal: 1250 * (1 + (i % 3)),
    })),
  });
}

// The median of `runs` timed calls after a warm-up, in milliseconds.
async function median(runs: number, fn: () => unknown): Promise<number> {
  for (let i = 0; i < 20; i++) await fn();
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

async function main() {
  for (const lines of [10, 100, 500]) {
    const receipt = receiptOf(lines);
    const bytes = buildEscPosReceipt(receipt, { width: 42 }).length;
    figure(`escpos_${lines}_lines_bytes`, bytes, 'B');
    figure(`escpos_${lines}_lines`, await median(200, () => buildEscPosReceipt(receipt)), 'ms');
  }
  const receipt = receiptOf(10);
  figure('html_receipt_with_qr_10_lines', await median(100, () => buildHtmlReceipt(receipt)), 'ms');
}

void main();
