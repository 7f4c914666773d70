import { describe, expect, it } from 'vitest';
import { buildEscPosReceipt } from './escpos';
import { encodePrinterText, toPrinterText } from './printerText';
import { formatReceiptAmount } from './receiptFormat';
import { buildTestReceipt } from './testReceipt';
import { readEscPos, hex } from './testing/escposReader';
import { sampleReceipt } from './testing/receipts';

const CREATED_AT = new Date(2026, 0, 5, 9, 3, 7).getTime();
const ascii = (text: string) => hex(Array.from(text, (c) => c.charCodeAt(0)));
const spaces = (n: number) => ascii(' '.repeat(n));

// The test ticket written out byte by byte from the printer's command vocabulary.
function expectedTestTicket(width: 32 | 42 | 48, drawer: boolean): string {
  const reset = '1B 21 00 1D 21 00 1B 61 00 1D 42 00';
  const text = (t: string, prefix = '') => [prefix, ascii(t), '0A', reset].filter(Boolean);
  const row = (left: string, right: string) => [
    '1B 61 00',
    ascii(left),
    spaces(width - right.length - left.length),
    reset,
    '1B 61 00',
    ascii(right),
    reset,
    '0A',
    reset,
  ];
  // A line amount is a row without a left text: padded, not aligned by the printer.
  const amountRow = (right: string) => [
    spaces(width - right.length),
    '1B 61 00',
    ascii(right),
    reset,
    '0A',
    reset,
  ];
  const rule = ['2D '.repeat(width) + '0A', reset];
  const qr = 'test:network';
  return [
    '1B 74 04',
    ...text('Ma boutique', '1B 61 01 1B 45 01 1D 21 01'),
    '0A',
    reset,
    ...text('#POS_ORDER_TEST', '1B 61 01 1B 45 01'),
    ...text('05/01/2026 09:03:07', '1B 61 01'),
    ...rule,
    ...text('1 x Article de demonstration'),
    ...amountRow('1 000 FCFA'),
    ...rule,
    ...row('Sous-total', '1 000 FCFA'),
    ...row('TOTAL', '1 000 FCFA'),
    ...rule,
    ...row('Especes', '1 000 FCFA'),
    ...rule,
    ...text('Impression de test'),
    '0A',
    reset,
    ...text('Merci de votre achat', '1B 61 01'),
    '0A',
    reset,
    '1B 61 01',
    '1D 28 6B 04 00 31 41 32 00',
    '1D 28 6B 03 00 31 43 03',
    '1D 28 6B 03 00 31 45 30',
    '1D 28 6B 0F 00 31 50 30',
    ascii(qr),
    '1D 28 6B 03 00 31 51 30',
    reset,
    '0A',
    reset,
    ...(drawer ? ['1B 70 00 19 78', reset] : []),
    '0A 0A 0A 0A 0A 0A 1D 56 30',
    reset,
    '1B 40',
  ]
    .join(' ')
    .replace(/\s+/g, ' ')
    .trim();
}

describe('buildEscPosReceipt', () => {
  it.each([
    [32, false],
    [32, true],
    [42, false],
    [42, true],
    [48, false],
    [48, true],
  ] as const)('writes the test ticket at width %i (drawer %s) byte for byte', (width, drawer) => {
    const bytes = buildEscPosReceipt(buildTestReceipt({ transport: 'network' }, CREATED_AT), {
      width,
      openDrawer: drawer,
    });
    expect(hex(bytes)).toBe(expectedTestTicket(width, drawer));
  });

  it('lays out a full receipt in order, with styles, drawer before the cut', () => {
    const read = readEscPos(buildEscPosReceipt(sampleReceipt(), { width: 32, openDrawer: true }));
    expect(read.codePage).toBe(4);
    expect(read.endsWithInitialise).toBe(true);
    expect(read.text).toEqual([
      'Orbeka SARL',
      'Boutique Centre',
      '',
      '#POS_A1_42',
      '05/01/2026 09:03:07',
      'Caissier: Awa',
      '-'.repeat(32),
      'Client',
      'Jean Dupont',
      '+221 77 000 00 00 jean@example.test',
      '-'.repeat(32),
      '2 x Cafe moulu',
      ' '.repeat(22) + '3 000 FCFA',
      '0.5 x Sucre',
      ' '.repeat(24) + '400 FCFA',
      '-'.repeat(32),
      'Sous-total' + ' '.repeat(12) + '3 400 FCFA',
      'Remise fidelite' + ' '.repeat(8) + '-200 FCFA',
      'TVA 18%' + ' '.repeat(17) + '576 FCFA',
      'TOTAL' + ' '.repeat(17) + '3 776 FCFA',
      '-'.repeat(32),
      'Especes' + ' '.repeat(15) + '5 000 FCFA',
      'Monnaie rendue' + ' '.repeat(8) + '1 224 FCFA',
      '-'.repeat(32),
      'Livrer demain',
      '',
      'Merci de votre achat',
      '',
      '',
      '',
      '',
      '',
      '',
      '',
      '',
    ]);
    const header = read.lines[0];
    expect(header).toMatchObject({ align: 'center', bold: true, doubleHeight: true });
    expect(read.lines[3]).toMatchObject({ align: 'center', bold: true, doubleHeight: false });
    expect(read.items.map((i) => i.kind).slice(-10)).toEqual([
      'qr',
      'line',
      'drawer',
      ...Array(6).fill('line'),
      'cut',
    ]);
    expect(read.qrPayloads).toEqual(['#POS_A1_42']);
  });

  it.each([
    ['a company name', 'Orbeka SARL', ['Orbeka SARL', 'Boutique Centre', '']],
    ['no company name', null, ['Boutique Centre', '', '#POS_A1_42']],
    ['an empty company name', '', ['', '', '#POS_A1_42']],
  ])('prints the header for %s', (_, companyName, firstLines) => {
    const read = readEscPos(buildEscPosReceipt(sampleReceipt({ companyName })));
    expect(read.text.slice(0, 3)).toEqual(firstLines);
  });

  it('leaves out the optional blocks when they are empty', () => {
    const read = readEscPos(
      buildEscPosReceipt(
        sampleReceipt({
          cashier: '',
          customer: { name: 'Awa', phone: '', email: null },
          note: '',
          changeTotal: 0,
          showQrCode: false,
        }),
        { cut: false },
      ),
    );
    expect(read.text.join('\n')).not.toMatch(/Caissier|Monnaie|Livrer/);
    expect(read.text.slice(5, 8)).toEqual(['-'.repeat(32), 'Client', 'Awa']);
    expect(read.text.slice(-3)).toEqual(['', 'Merci de votre achat', '']);
    expect(read.qrPayloads).toEqual([]);
    expect(read.cuts).toBe(0);
  });

  // A 576-dot head prints 48 characters whatever the chosen width: only rows padded to that
  // width keep the line amounts, the totals and the payments in one column.
  it.each([32, 42, 48] as const)('ends every amount at column %i', (width) => {
    const read = readEscPos(buildEscPosReceipt(sampleReceipt(), { width }));
    const amounts = read.lines.filter((l) => l.text.endsWith(' FCFA'));
    expect(amounts.map((l) => l.text.trimStart().split(/ {2,}/)[0])).toEqual([
      '3 000 FCFA',
      '400 FCFA',
      'Sous-total',
      'Remise fidelite',
      'TVA 18%',
      'TOTAL',
      'Especes',
      'Monnaie rendue',
    ]);
    for (const line of amounts) {
      expect(line.text, line.text).toHaveLength(width);
      expect(line.align).toBe('left');
    }
  });

  it('marks a duplicate under the title', () => {
    const text = (duplicate?: boolean) =>
      readEscPos(buildEscPosReceipt(sampleReceipt({ duplicate }))).lines.slice(0, 4);
    expect(text(true).map((l) => l.text)).toEqual([
      'Orbeka SARL',
      'Boutique Centre',
      'DUPLICATA',
      '',
    ]);
    expect(text(true)[2]).toMatchObject({ align: 'center', bold: true, doubleHeight: false });
    expect(text(false).map((l) => l.text)).not.toContain('DUPLICATA');
  });

  it.each([
    ['15 characters', 'x'.repeat(15), `1D 28 6B 12 00 31 50 30 ${ascii('x'.repeat(15))}`],
    ['accented letters, in code page 437', 'Réf-à', '1D 28 6B 08 00 31 50 30 52 82 66 2D 85'],
    ['the longest payload', 'y'.repeat(256), `1D 28 6B 03 01 31 50 30 ${ascii('y'.repeat(256))}`],
  ])('stores a QR payload of %s with its little-endian length', (_, qrContent, stored) => {
    expect(hex(buildEscPosReceipt(sampleReceipt({ qrContent })))).toContain(stored);
  });

  // The reference comes from the platform: a payload that could overflow the length field, or
  // that carries commands, prints no code, and the receipt stays exactly as without one.
  it.each([
    ['one byte too long', 'y'.repeat(257)],
    ['so long that its length would wrap', 'y'.repeat(65_533)],
    ['a drawer pulse inside', '#POS_A1_42\x1bp\x00\x19x'],
    ['a line feed', '#POS_A1\n42'],
    ['a C1 control', '#POS_A1\u008542'],
    ['a delete', '#POS_A1_42\x7f'],
  ])('prints no QR code for a payload with %s', (_, qrContent) => {
    const options = { openDrawer: false, cut: true };
    const printed = buildEscPosReceipt(sampleReceipt({ qrContent }), options);
    expect(hex(printed)).toBe(
      hex(buildEscPosReceipt(sampleReceipt({ showQrCode: false }), options)),
    );
    expect(readEscPos(printed).drawerKicks).toBe(0);
  });
});

describe('two-column rows', () => {
  const rowLines = (
    label: string,
    received: number,
    currency: string,
    width: 32 | 42 | 48 = 32,
  ) => {
    const receipt = sampleReceipt({
      currency,
      payments: [{ label, amount: received, received, change: 0 }],
      changeTotal: 0,
      note: null,
    });
    const text = readEscPos(buildEscPosReceipt(receipt, { width })).text;
    const start = text.lastIndexOf('-'.repeat(width)) + 1;
    return text.slice(start, text.indexOf('', start));
  };

  it.each([
    ['a short label', 'Carte', 1000, 'FCFA', ['Carte' + ' '.repeat(17) + '1 000 FCFA']],
    [
      'a label that fills its column',
      'L'.repeat(22),
      1000,
      'FCFA',
      ['L'.repeat(22) + '1 000 FCFA'],
    ],
    [
      'a label longer than its column',
      'A'.repeat(22) + 'B'.repeat(8),
      1000,
      'FCFA',
      ['A'.repeat(22) + '1 000 FCFA', 'B'.repeat(8) + ' '.repeat(24)],
    ],
    ['an empty label', '', 1000, 'FCFA', [' '.repeat(22) + '1 000 FCFA']],
    // œ prints as "oe": both letters move to the next line rather than being split.
    [
      'a spelled-out character at the edge',
      'x'.repeat(21) + 'œuf',
      1000,
      'FCFA',
      ['x'.repeat(21) + ' ' + '1 000 FCFA', 'oeuf' + ' '.repeat(28)],
    ],
    [
      'an amount that fills the paper',
      'Mobile',
      1,
      'X'.repeat(30),
      ['Mobile' + ' '.repeat(26), '1 ' + 'X'.repeat(30)],
    ],
    [
      'an amount wider than the paper',
      'Mobile',
      1,
      'X'.repeat(40),
      ['Mobile' + ' '.repeat(26), '1 ' + 'X'.repeat(40)],
    ],
  ])('prints %s', (_, label, received, currency, lines) => {
    expect(rowLines(label, received, currency)).toEqual(lines);
  });

  it('keeps every row line exactly as wide as the paper', () => {
    for (const width of [32, 42, 48] as const) {
      const lines = rowLines('Paiement mobile très long — Wave Sénégal', 123456.78, '€', width);
      for (const line of lines) expect(line).toHaveLength(width);
    }
  });
});

describe('printer text', () => {
  it.each([
    ['Crème brûlée', 'Creme brulee'],
    ['L’été “chaud” – 2026 — fin', `L'ete "chaud" - 2026 - fin`],
    ['Prix 5 €', 'Prix 5 EUR'],
    ['Bœuf… 90°', 'Bœuf… 90°'],
    ['Awa\r\nDiop\tSarr\u001d\u0056\u0030\u007f!', 'Awa DiopSarrV0!'],
  ])('toPrinterText(%j) is %j', (input, output) => {
    expect(toPrinterText(input)).toBe(output);
  });

  it.each([
    ['oe and ellipsis are spelled out', 'Bœuf…', ascii('Boeuf...')],
    ['the euro sign is spelled out', '5 €', ascii('5 EUR')],
    ['code page 863 letters keep their byte', 'éÀß°', '82 8E E1 F8'],
    ['a mark the code page lacks falls to its base letter', 'ąň', ascii('an')],
    ['what has no spelling becomes "?"', '中😀', '3F 3F'],
    ['the no-break spaces print as spaces', '1\u202f000\u00a0F', ascii('1 000 F')],
    ['controls never reach the printer', 'a\u001b\u0070b\nc', ascii('apb c')],
  ])('%s', (_, input, bytes) => {
    expect(hex(encodePrinterText(input))).toBe(bytes);
  });

  it('sends a customer name with command bytes as plain text', () => {
    const customer = { name: 'Eve\u001dV0\u001bp\u0000\u0019x', phone: null, email: null };
    const read = readEscPos(buildEscPosReceipt(sampleReceipt({ customer })));
    expect(read.cuts).toBe(1);
    expect(read.drawerKicks).toBe(0);
    expect(read.text).toContain('EveV0px');
  });

  it('sends the currency in the code page', () => {
    const read = readEscPos(buildEscPosReceipt(sampleReceipt({ currency: '€' })));
    expect(read.text).toContain(' '.repeat(23) + '3 000 EUR');
  });
});

describe('formatReceiptAmount', () => {
  it.each([
    [1234567.891, 'FCFA', '1 234 567,89 FCFA'],
    [1234567.891, '', '1 234 567,89'],
    [1000, 'FCFA', '1 000 FCFA'],
    [12.5, '', '12,5'],
    [3.456, '', '3,46'],
    [-0.001, '', '0'],
  ])('formats %d %j as %j', (value, currency, text) => {
    expect(formatReceiptAmount(value, currency)).toBe(text);
  });
});
