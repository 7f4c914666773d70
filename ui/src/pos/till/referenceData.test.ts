import { describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { loadReferenceData } from './referenceData';

const NOW = 1_700_000_000_000;
const { twin, db } = setupSqlTwin();

const run = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).run(...values);
const product = (id: string, shopId: string, currency: string | null, deleted = 0) =>
  run(
    'INSERT INTO products (id, shop_id, title, currency, _deleted) VALUES (?, ?, ?, ?, ?)',
    id,
    shopId,
    id,
    currency,
    deleted,
  );

describe('shops', () => {
  it('lists the live shops by name, with the defaults of empty fields', async () => {
    const shop =
      'INSERT INTO shops (id, company_id, name, currency_code, currency_name, _deleted) VALUES (?, ?, ?, ?, ?, ?)';
    run(shop, 's1', 'c1', 'Zèbre', 'EUR', '€', 0);
    run(shop, 's2', 'c1', 'Akwa', '', '', 0);
    run(shop, 's3', 'c1', 'Gone', 'EUR', '€', 1);
    run(shop, 's4', 'c2', 'Other', 'EUR', '€', 0);
    run(shop, 's5', 'c1', null, 'USD', null, 0);
    product('p1', 's9', 'EUR');
    const { shops } = await loadReferenceData(db, 'c1', NOW);
    // The products are not read for shops then: the till waits on it at every start.
    expect(twin.bridge.calls.some((c) => /MAX\(currency\)/.test(String(c.args.query)))).toBe(false);
    expect(shops).toEqual([
      { id: 's5', companyId: 'c1', name: 'Boutique', currencyCode: 'USD', currencyName: 'USD' },
      { id: 's2', companyId: 'c1', name: 'Akwa', currencyCode: 'XAF', currencyName: 'FCFA' },
      { id: 's1', companyId: 'c1', name: 'Zèbre', currencyCode: 'EUR', currencyName: '€' },
    ]);
  });

  it('derives numbered shops from the products when the company has no shop row', async () => {
    product('p1', 'sB', 'XAF');
    product('p2', 'sB', 'XOF');
    product('p3', 'sA', null);
    product('p4', '', 'EUR');
    product('p5', 'sGone', 'EUR', 1);
    // A product of no shop carries the company id: never a shop.
    product('p6', 'c1', 'EUR');
    // Linked to a second shop beside its main one.
    run('INSERT INTO product_shops (product_id, shop_id) VALUES (?, ?)', 'p1', 'sC');
    const { shops } = await loadReferenceData(db, 'c1', NOW);
    expect(shops).toEqual([
      { id: 'sA', companyId: 'c1', name: 'Boutique 1', currencyCode: 'XAF', currencyName: 'FCFA' },
      { id: 'sB', companyId: 'c1', name: 'Boutique 2', currencyCode: 'XOF', currencyName: 'XOF' },
      { id: 'sC', companyId: 'c1', name: 'Boutique 3', currencyCode: 'XAF', currencyName: 'XAF' },
    ]);
  });

  it.each([
    ['one derived shop is plain "Boutique"', 0, [{ id: 'sA', name: 'Boutique' }]],
    ['a deleted shop row stops the derivation', 1, []],
  ])('%s', async (_label, deletedShop, expected) => {
    product('p1', 'sA', 'EUR');
    if (deletedShop)
      run("INSERT INTO shops (id, company_id, name, _deleted) VALUES ('s0', 'c1', 'Old', 1)");
    const { shops } = await loadReferenceData(db, 'c1', NOW);
    expect(shops.map(({ id, name }) => ({ id, name }))).toEqual(expected);
  });
});

describe('the other lists', () => {
  it('keeps published discounts within their dates, each with its shops', async () => {
    const discount = `INSERT INTO discounts (id, company_id, code, title, discount_type,
      discount_value, active, public_status, start_date, end_date) VALUES (?, 'c1', ?, ?, ?, ?, ?, ?, ?, ?)`;
    run(discount, 'd1', 'B10', 'Bienvenue', 'percentage', 10, 1, 'published', NOW - 1, null);
    run(discount, 'd2', 'AK', '', 'percentage', 5, 1, 'published', null, NOW);
    run(discount, 'd3', null, null, 'fixed_amount', null, 1, 'published', null, null);
    run(discount, 'd4', 'DR', 'Draft', 'percentage', 20, 1, 'draft', null, null);
    run(discount, 'd5', 'OFF', 'Off', 'percentage', 20, 0, 'published', null, null);
    run(discount, 'd6', 'OLD', 'Ended', 'percentage', 15, 1, 'published', null, NOW - 1);
    run(discount, 'd7', 'NEW', 'Later', 'percentage', 15, 1, 'published', NOW + 1, null);
    run('INSERT INTO discount_shops (discount_id, shop_id) VALUES (?, ?)', 'd2', 'sA');
    run('INSERT INTO discount_shops (discount_id, shop_id) VALUES (?, ?)', 'd2', 'sB');
    const { discounts } = await loadReferenceData(db, 'c1', NOW);
    expect(discounts).toEqual([
      { id: 'd3', title: 'Remise', code: null, type: 'fixed_amount', value: 0, shopIds: [] },
      { id: 'd2', title: 'AK', code: 'AK', type: 'percentage', value: 5, shopIds: ['sA', 'sB'] },
      {
        id: 'd1',
        title: 'Bienvenue',
        code: 'B10',
        type: 'percentage',
        value: 10,
        shopIds: [],
      },
    ]);
  });

  it('orders taxes by their order then name, accounts by label', async () => {
    const tax = `INSERT INTO taxes (id, company_id, name, rate, fixed_amount, is_active, tax_order,
      is_withholding) VALUES (?, 'c1', ?, ?, ?, ?, ?, ?)`;
    run(tax, 't1', 'Timbre', null, 100, 1, 3, 0);
    run(tax, 't2', 'TVA', 19.25, null, 1, 1, 0);
    run(tax, 't3', 'Précompte', 2.2, null, 1, null, 1);
    run(tax, 't4', 'Ancienne', 1.5, null, 0, 0, 0);
    const account = `INSERT INTO treasury_accounts (id, company_id, shop_id, label, type,
      currency_code) VALUES (?, 'c1', ?, ?, ?, ?)`;
    run(account, 'a1', 'sA', 'Caisse', 'cash', 'XAF');
    run(account, 'a2', null, 'Banque', null, null);
    const data = await loadReferenceData(db, 'c1', NOW);
    expect(data.taxes).toEqual([
      { id: 't3', name: 'Précompte', rate: 2.2, fixedAmount: null, isWithholding: true },
      { id: 't2', name: 'TVA', rate: 19.25, fixedAmount: null, isWithholding: false },
      { id: 't1', name: 'Timbre', rate: null, fixedAmount: 100, isWithholding: false },
    ]);
    expect(data.treasuryAccounts).toEqual([
      {
        id: 'a2',
        companyId: 'c1',
        shopId: null,
        label: 'Banque',
        type: 'cash',
        currencyCode: null,
      },
      {
        id: 'a1',
        companyId: 'c1',
        shopId: 'sA',
        label: 'Caisse',
        type: 'cash',
        currencyCode: 'XAF',
      },
    ]);
  });
});
