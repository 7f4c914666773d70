import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildHtmlReceipt } from './htmlReceipt';
import { sampleReceipt } from './testing/receipts';

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

function decodeQr(dataUrl: string): string {
  const dir = mkdtempSync(join(tmpdir(), 'orbeka-qr-'));
  try {
    const file = join(dir, 'qr.png');
    writeFileSync(file, Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64'));
    return execFileSync('zbarimg', ['--raw', '-q', file], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    }).trim();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('buildHtmlReceipt', () => {
  it('lays out the receipt with its own wording', async () => {
    const doc = parse(await buildHtmlReceipt(sampleReceipt({ changeTotal: 0 })));
    expect(doc.title).toBe('#POS_A1_42');
    expect(doc.querySelector('h1')?.textContent).toBe('Orbeka SARL');
    expect([...doc.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      'Boutique Centre',
      '#POS_A1_42',
      '05/01/2026 09:03:07 · Awa',
      'Client : Jean Dupont · +221 77 000 00 00',
      '#POS_A1_42',
      'Merci pour votre achat',
    ]);
    const rows = [...doc.querySelectorAll('tr')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => td.textContent),
    );
    expect(rows).toEqual([
      ['2 × Café moulu', '3 000 FCFA'],
      ['0.5 × Sucre', '400 FCFA'],
      ['Sous-total', '3 400 FCFA'],
      ['Remise fidélité', '-200 FCFA'],
      ['TVA 18%', '576 FCFA'],
      ['Total', '3 776 FCFA'],
      ['Espèces', '5 000 FCFA'],
      ['Monnaie', '0 FCFA'],
    ]);
    expect(doc.querySelector('tr.total')?.textContent).toContain('Total');
    expect(doc.body.textContent).not.toContain('Livrer demain');
  });

  // The printable width of the roll's heads: 48 mm of a 58 mm roll, 72 mm of an 80 mm one.
  it.each([
    [32, '48mm'],
    [42, '72mm'],
    [48, '72mm'],
    [undefined, '48mm'],
  ] as const)('sizes the page for a paper width of %j characters', async (width, body) => {
    const doc = parse(await buildHtmlReceipt(sampleReceipt(), { width }));
    const style = doc.querySelector('style')?.textContent ?? '';
    expect(/body \{[^}]*\bwidth: ([^;]+);/.exec(style)?.[1]).toBe(body);
  });

  it('marks a duplicate under the title', async () => {
    const doc = parse(await buildHtmlReceipt(sampleReceipt({ duplicate: true })));
    expect([...doc.querySelectorAll('h1, p')].slice(0, 4).map((p) => p.textContent)).toEqual([
      'Orbeka SARL',
      'Boutique Centre',
      'DUPLICATA',
      '#POS_A1_42',
    ]);
  });

  it('escapes every text taken from the record', async () => {
    const hostile = `<img src=x onerror="alert('x')">&`;
    const html = await buildHtmlReceipt(
      sampleReceipt({
        reference: hostile,
        shopName: hostile,
        companyName: hostile,
        cashier: hostile,
        customer: { name: hostile, phone: hostile, email: null },
        lines: [{ title: hostile, quantity: 1, unitPrice: 1, lineTotal: 1 }],
        discounts: [{ label: hostile, amount: 1 }],
        taxes: [{ label: hostile, amount: 1 }],
        payments: [{ label: hostile, amount: 1, received: 1, change: 0 }],
        currency: hostile,
        showQrCode: false,
      }),
    );
    expect(html).not.toContain('<img src=x');
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(&#039;x&#039;)&quot;&gt;&amp;');
    const doc = parse(html);
    expect(doc.querySelectorAll('img')).toHaveLength(0);
    expect(doc.querySelector('h1')?.textContent).toBe(hostile);
  });

  it('shows a QR image that decodes back to the reference', async () => {
    const doc = parse(await buildHtmlReceipt(sampleReceipt({ qrContent: '#POS_A1_42' })));
    const img = doc.querySelector('img.qr');
    expect(img?.getAttribute('width')).toBe('140');
    expect(decodeQr(img!.getAttribute('src')!)).toBe('#POS_A1_42');
  });

  it.each([
    ['the QR code is off', { showQrCode: false }],
    ['the payload is longer than a reference', { qrContent: 'y'.repeat(257) }],
    ['the payload holds a control character', { qrContent: '#POS_A1\n42' }],
  ])('has no image when %s', async (_, fields) => {
    const doc = parse(await buildHtmlReceipt(sampleReceipt(fields)));
    expect(doc.querySelector('img')).toBeNull();
  });
});
