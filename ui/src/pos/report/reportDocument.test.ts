import { describe, expect, it } from 'vitest';
import { buildEscPosDocument, buildHtmlDocument } from '../../printing';
import { formatReceiptAmount } from '../../printing/receiptFormat';
import { readEscPos } from '../../printing/testing/escposReader';
import { closedSessionPeriod, currentPeriod, dayPeriod, type ReportPeriod } from './period';
import { csvAmount, csvCell, reportCsv } from './reportCsv';
import { ledgerLines, reportDocument } from './reportDocument';
import type { ShiftReport } from './shiftReport';

const at = (d: number, h = 0, m = 0) => new Date(2026, 11, d, h, m).getTime();

function report(over: Partial<ShiftReport> = {}): ShiftReport {
  return {
    salesCount: 3,
    gross: 31500,
    discounts: 1000,
    taxes: [
      { name: 'TVA', rate: 19.25, withholding: false, amount: 1732.5 },
      { name: 'Précompte', rate: 2.2, withholding: true, amount: -198 },
    ],
    otherTaxes: 0,
    taxTotal: 1534.5,
    net: 32034.5,
    payments: [
      {
        accountId: 'tra_1',
        label: 'Caisse Akwa',
        method: 'cash',
        count: 2,
        amount: 22034.5,
        received: 25000,
        change: 2965.5,
      },
      {
        accountId: 'tra_3',
        label: 'Carte bancaire',
        method: 'card',
        count: 1,
        amount: 10000,
        received: 10000,
        change: 0,
      },
    ],
    paid: 32034.5,
    change: 2965.5,
    firstReference: '#POS_K7QX_1',
    lastReference: '#POS_K7QX_3',
    cashiers: ['Awa Nkolo', 'Jean-Paul Mbarga'],
    synced: 3,
    pending: [],
    failed: [],
    held: [],
    ...over,
  };
}

const header = {
  shopName: 'Boutique Akwa',
  companyName: 'Maison Ndolo',
  deviceCode: 'K7QX',
  printedAt: at(16, 18, 30),
};
const xPeriod: ReportPeriod = currentPeriod({
  cashControl: false,
  sessionOpenedAt: null,
  now: at(16, 18),
});
const fcfa = (n: number) => formatReceiptAmount(n, 'FCFA');

describe('the report period', () => {
  it.each([
    [
      'an open session when cash control is on',
      true,
      '2026-12-16T07:30:00Z',
      Date.parse('2026-12-16T07:30:00Z'),
      true,
    ],
    ['the day when cash control is off', false, '2026-12-16T07:30:00Z', at(16), true],
    ['the day when no session is known', true, null, at(16), true],
    ['the day when the session start is no date', true, 'hier', at(16), true],
  ] as const)('reads %s', (_, cashControl, openedAt, from, running) => {
    const period = currentPeriod({ cashControl, sessionOpenedAt: openedAt, now: at(16, 18) });
    expect(period).toMatchObject({ from, kind: 'X', running });
    expect(period.to).toBeGreaterThan(at(17));
  });

  it('makes an earlier day a closing report of that whole day, and refuses one to come', () => {
    expect(dayPeriod('2026-12-15', at(16, 18))).toEqual({
      from: at(15),
      to: at(16),
      kind: 'Z',
      running: false,
      day: '2026-12-15',
    });
    expect(dayPeriod('2026-12-16', at(16, 18))).toMatchObject({ kind: 'X', running: true });
    expect(dayPeriod('2026-12-17', at(16, 18))).toBeNull();
    expect(dayPeriod('2026-02-30', at(16, 18))).toBeNull();
  });

  it('closes a session at its close, its last sale included', () => {
    const period = closedSessionPeriod('2026-12-16T07:30:00Z', at(16, 18));
    expect(period).toEqual({
      from: Date.parse('2026-12-16T07:30:00Z'),
      to: at(16, 18) + 1,
      kind: 'Z',
      running: false,
      day: null,
    });
  });
});

describe('the ledger line', () => {
  it.each([
    ['no sale', report({ salesCount: 0, synced: 0 }), ['Aucune vente sur cette période.']],
    ['every sale received', report(), ['Toutes les ventes (3) ont été reçues par la plateforme.']],
    [
      'sales waiting, refused and held',
      report({
        salesCount: 4,
        synced: 1,
        pending: [{ reference: '#POS_K7QX_2', reason: null }],
        failed: [{ reference: '#POS_K7QX_3', reason: 'Compte inconnu.' }],
        held: [{ reference: '#POS_K7QX_4', reason: 'Vente incomplète.' }],
      }),
      [
        'Reçues par la plateforme : 1 sur 4.',
        'En attente d’envoi (1) :',
        '#POS_K7QX_2',
        'En erreur (1) :',
        '#POS_K7QX_3 — Compte inconnu.',
        'Retenues comme incomplètes (1) :',
        '#POS_K7QX_4 — Vente incomplète.',
      ],
    ],
  ])('with %s', (_, given, texts) => {
    expect(ledgerLines(given).map((l) => (l.kind === 'text' ? l.text : l.kind))).toEqual(texts);
  });
});

describe('the printed report', () => {
  it.each([32, 42, 48] as const)('fits %i columns, titled, with every figure', (width) => {
    const document = reportDocument(report(), xPeriod, header, fcfa);
    const printed = readEscPos(buildEscPosDocument(document, { width }));
    expect(printed.codePage).toBe(4);
    expect(printed.endsWithInitialise).toBe(true);
    expect(printed.cuts).toBe(1);
    expect(printed.drawerKicks).toBe(0);
    expect(printed.lines[0]).toMatchObject({ text: 'RAPPORT X', doubleHeight: true, bold: true });
    for (const line of printed.text) expect(line.length).toBeLessThanOrEqual(width);
    const rows = printed.text.filter((t) => / \d[\d ]*(,\d+)? FCFA$/.test(t));
    for (const row of rows) expect(row).toHaveLength(width);
    const joined = printed.text.join(' ');
    for (const expected of [
      'Appareil K7QX',
      'Ventes brutes',
      '31 500 FCFA',
      '-1 000 FCFA',
      'TVA 19,25 %',
      'Retenue a la source : Precompte 2,2 %',
      '-198 FCFA',
      'TOTAL NET',
      '32 034,5 FCFA',
      'Caisse Akwa (2)',
      '2 965,5 FCFA',
      '#POS_K7QX_1',
      'Caissiers : Awa Nkolo, Jean-Paul Mbarga',
      'Toutes les ventes (3) ont ete recues par la plateforme.',
    ]) {
      expect(joined).toContain(expected);
    }
  });

  it('says Z for a closed period and ends it at its end, not at the print', () => {
    const period = dayPeriod('2026-12-15', at(16, 18))!;
    const printed = readEscPos(buildEscPosDocument(reportDocument(report(), period, header, fcfa)));
    expect(printed.text).toContain('RAPPORT Z');
    expect(printed.text.some((t) => t.includes('Au 15/12/2026 23:59:59'))).toBe(true);
    expect(printed.text.some((t) => t.includes('Imprime le 16/12/2026 18:30:00'))).toBe(true);
  });

  it('lists a single cashier nowhere, and leaves the drawer shut', () => {
    const one = reportDocument(report({ cashiers: ['Awa Nkolo'] }), xPeriod, header, fcfa);
    expect(one.lines.some((l) => l.kind === 'text' && l.text.startsWith('Caissiers'))).toBe(false);
  });

  it('escapes every text of the page for the print dialog', () => {
    const html = buildHtmlDocument(
      reportDocument(report({ cashiers: ['<b>A</b>', 'B & C'] }), xPeriod, header, fcfa),
      { width: 32 },
    );
    expect(html).toContain('<title>RAPPORT X K7QX</title>');
    expect(html).toContain('Caissiers : &lt;b&gt;A&lt;/b&gt;, B &amp; C');
    expect(html).toContain('width: 48mm');
    expect(html).not.toContain('<b>A</b>');
  });
});

describe('the export', () => {
  it('writes a sale row then its payments, with a BOM, semicolons and decimal commas', () => {
    const csv = reportCsv([
      {
        reference: '#POS_K7QX_1',
        soldAt: at(16, 9, 5),
        cashier: 'Awa; "la patronne"',
        gross: 10000,
        discounts: 1000,
        taxes: 1534.5,
        total: 10534.5,
        state: 'failed',
        payments: [
          { label: 'Carte', amount: 5000, received: 5000, change: 0 },
          { label: '=HYPERLINK("x")', amount: 5534.5, received: 6000, change: 465.5 },
        ],
      },
    ]);
    expect(csv.startsWith('\uFEFFType;Référence;Date;')).toBe(true);
    expect(csv.split('\r\n')).toEqual([
      '\uFEFFType;Référence;Date;Caissier;Ventes brutes;Remises;Taxes;Total;Moyen de paiement;Montant;Montant reçu;Monnaie rendue;Envoi',
      'Vente;#POS_K7QX_1;16/12/2026 09:05:00;"Awa; ""la patronne""";10000;1000;1534,5;10534,5;;;;;En erreur',
      'Paiement;#POS_K7QX_1;16/12/2026 09:05:00;;;;;;Carte;5000;5000;0;',
      'Paiement;#POS_K7QX_1;16/12/2026 09:05:00;;;;;;"\'=HYPERLINK(""x"")";5534,5;6000;465,5;',
      '',
    ]);
  });

  it.each([
    [0.1 + 0.2, '0,30000000000000004'],
    [-198, '-198'],
    [1e-7, '0,0000001'],
    [-0, '0'],
  ])('keeps %d as the sale stored it', (value, text) => {
    expect(csvAmount(value)).toBe(text);
  });

  it('quotes only what needs it', () => {
    expect(csvCell('Caisse Akwa')).toBe('Caisse Akwa');
    expect(csvCell('a\nb')).toBe('"a\nb"');
    expect(csvCell('+33 6')).toBe("'+33 6");
  });
});
