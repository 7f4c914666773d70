import Database from 'better-sqlite3';
import { describe, expect, it } from 'vitest';
import { applyMigrations, readMigrations } from '../../data/testing/sqlTwin';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { findCustomers, likePattern, liveCustomerIds } from './customerSearch';

const { twin, db } = setupSqlTwin();

const customer = (
  id: string,
  fields: {
    name?: string | null;
    first?: string | null;
    last?: string | null;
    companyName?: string | null;
    email?: string | null;
    phone?: string | number | null;
    company?: string;
    deleted?: number;
  } = {},
) =>
  twin.db
    .prepare(
      `INSERT INTO customers (id, company_id, name, first_name, last_name, company_name, email,
        phone, _deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      id,
      fields.company ?? 'c1',
      fields.name ?? null,
      fields.first ?? null,
      fields.last ?? null,
      fields.companyName ?? null,
      fields.email ?? null,
      fields.phone ?? null,
      fields.deleted ?? 0,
    );

const ids = async (query: string, limit?: number) =>
  (await findCustomers(db, 'c1', query, limit)).map((c) => c.id);

describe('findCustomers', () => {
  it('lists in name order, nameless customers first, as the till shows them', async () => {
    customer('k1', { name: 'Zoé', email: 'z@x' });
    customer('k2', { first: 'Paul', last: 'Ada', phone: '+237' });
    customer('k3');
    customer('k4', { companyName: 'Hôtel' });
    customer('gone', { name: 'Awa', deleted: 1 });
    customer('other', { name: 'Awa', company: 'c2' });
    expect(
      (await findCustomers(db, 'c1', '')).map((c) => [c.id, c.name, c.email, c.phone]),
    ).toEqual([
      ['k3', 'Client', null, null],
      ['k2', 'Paul Ada', null, '+237'],
      ['k4', 'Client', null, null],
      ['k1', 'Zoé', 'z@x', null],
    ]);
  });

  it.each<[string, string, string[]]>([
    ['name, any case, trimmed', ' aWA ', ['awa']],
    ['first and last name as shown', 'paul a', ['paul']],
    ['accented capitals', 'élodie', ['elodie']],
    ['accented text in any case', 'ÉLO', ['elodie']],
    ['accents are not folded', 'elodie', []],
    ['e-mail', 'ndolo.cm', ['awa']],
    ['phone, also stored as a number', '677', ['num']],
    ['never across two fields', 'nkoloawa', []],
    ['"Client" for the nameless', 'clien', ['nameless']],
    ['"%" and "_" as typed', '5%_', ['odd']],
    ['a name that hides the first name', 'hidden', []],
  ])('%s', async (_, query, expected) => {
    customer('awa', { name: 'Awa Nkolo', email: 'awa@ndolo.cm', phone: '699 11 22 33' });
    customer('paul', { first: 'Paul', last: 'Ada' });
    customer('elodie', { name: 'ÉLODIE Zoé' });
    customer('num', { name: 'Bea', phone: 677 });
    customer('nameless', { name: ' ', first: '\u00a0', email: 'n@x' });
    customer('odd', { name: 'Remise 5%_ bis' });
    customer('named', { name: 'Named', first: 'Hidden' });
    expect(await ids(query)).toEqual(expected);
  });

  it('keeps the first matches in list order, past rows the statement lets through', async () => {
    // Every "Ève" matches "è"'s stand-in, which lets the 300 "Eve"s through too.
    for (let i = 0; i < 300; i++) customer(`e${i}`, { name: `Eve ${String(i).padStart(3, '0')}` });
    for (let i = 0; i < 150; i++) customer(`v${i}`, { name: `Ève ${String(i).padStart(3, '0')}` });
    const shown = await ids('ève');
    expect(shown).toHaveLength(100);
    expect(shown[0]).toBe('v0');
    expect(shown[99]).toBe('v99');
    expect(await ids('eve 0', 3)).toEqual(['e0', 'e1', 'e2']);
  });

  it('reads the searched text and the order from the picker index', () => {
    const plan = twin.db
      .prepare(
        `EXPLAIN QUERY PLAN SELECT id FROM customers WHERE company_id = 'c1' AND _deleted = 0
         ORDER BY COALESCE(name, company_name, last_name, first_name), id LIMIT 10`,
      )
      .all() as { detail: string }[];
    expect(plan.map((p) => p.detail).join('\n')).toContain('idx_customers_picker');
  });
});

describe('likePattern', () => {
  it.each([
    ['awa', '%awa%'],
    ['é', '%_%'],
    ['a%b_c\\', '%a\\%b\\_c\\\\%'],
    ['😀x', '%_x%'],
  ])('%j gives %j', (needle, pattern) => {
    expect(likePattern(needle)).toBe(pattern);
  });
});

describe('liveCustomerIds', () => {
  it('names the ids the company has live', async () => {
    customer('a');
    customer('b', { deleted: 1 });
    customer('c', { company: 'c2' });
    expect(await liveCustomerIds(db, 'c1', ['a', 'b', 'c', 'd'])).toEqual(new Set(['a']));
    expect(await liveCustomerIds(db, 'c1', [])).toEqual(new Set());
  });
});

describe('the picker index on an upgraded store', () => {
  it('is built over the customers already stored, and keeps the store sound', () => {
    const store = new Database(':memory:');
    try {
      const scripts = readMigrations();
      applyMigrations(
        store,
        scripts.filter((m) => m.version < 26),
      );
      const put = store.prepare(
        'INSERT INTO customers (id, company_id, name, first_name, last_name, email, phone, _deleted) ' +
          'VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      );
      put.run('a', 'c1', 'Awa', null, null, 'a@x', '699', 0);
      put.run('b', 'c1', null, null, null, null, 677, 0);
      put.run('c', 'c1', 'Gone', null, null, null, null, 1);
      applyMigrations(store);
      expect(store.pragma('integrity_check')).toEqual([{ integrity_check: 'ok' }]);
      const picked = store
        .prepare(
          `SELECT id FROM customers INDEXED BY idx_customers_picker
           WHERE company_id = 'c1' AND _deleted = 0
           ORDER BY COALESCE(name, company_name, last_name, first_name), id`,
        )
        .all();
      expect(picked).toEqual([{ id: 'b' }, { id: 'a' }]);
    } finally {
      store.close();
    }
  });
});
