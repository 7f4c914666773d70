import { describe, expect, it } from 'vitest';
import type { CartCustomer } from '../types';
import { filterCustomers, remoteCustomer, searchKeys, withDiscovered } from './customerRules';

const c = (
  id: string,
  name: string,
  email: string | null = null,
  phone: string | null = null,
): CartCustomer => ({
  id,
  name,
  email,
  phone,
});

describe('filterCustomers', () => {
  const list = [
    c('1', 'Awa Nkolo', 'awa@ndolo.cm', '699 11 22 33'),
    c('2', 'Jean-Paul', null, '677'),
    c('3', 'Client'),
  ];
  const keys = searchKeys(list);

  it.each<[string, string, string[]]>([
    ['empty query: everyone', '  ', ['1', '2', '3']],
    ['name, any case, trimmed', ' aWA ', ['1']],
    ['e-mail', 'ndolo.cm', ['1']],
    ['phone', '11 22', ['1']],
    ['phone of another', '677', ['2']],
    ['no match', 'zz', []],
    ['never across two fields', 'nkoloawa', []],
  ])('%s', (_, query, ids) => {
    expect(filterCustomers(list, keys, query).map((x) => x.id)).toEqual(ids);
  });

  it('shows the first 100 matches in list order', () => {
    const many = Array.from({ length: 250 }, (_, i) =>
      c(String(i), i % 2 ? `Awa ${i}` : `Bea ${i}`),
    );
    const shown = filterCustomers(many, searchKeys(many), 'awa');
    expect(shown).toHaveLength(100);
    expect(shown[0].id).toBe('1');
    expect(shown[99].id).toBe('199');
  });
});

describe('remoteCustomer', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['company name first', { id: 1, company_name: 'Ndolo SARL', first_name: 'Awa' }, 'Ndolo SARL'],
    ['first and last name', { id: 1, first_name: 'Awa', last_name: 'Nkolo' }, 'Awa Nkolo'],
    ['last name alone', { id: 1, first_name: '', last_name: 'Nkolo' }, 'Nkolo'],
    ['then the e-mail', { id: 1, email: 'a@b.cm', phone: '699' }, 'a@b.cm'],
    ['then the phone', { id: 1, phone: '699' }, '699'],
    ['else "Client"', { id: 1 }, 'Client'],
  ])('%s', (_, raw, name) => {
    expect(remoteCustomer(raw)?.name).toBe(name);
  });

  it('needs an id', () => {
    expect(remoteCustomer({ name: 'x' })).toBeNull();
    expect(remoteCustomer(null)).toBeNull();
  });
});

describe('withDiscovered', () => {
  it('appends only customers not listed yet, once each', () => {
    const list = [c('1', 'Local Awa')];
    const grown = withDiscovered(list, [c('1', 'Remote Awa'), c('2', 'Bea'), c('2', 'Bea')]);
    expect(grown.map((x) => [x.id, x.name])).toEqual([
      ['1', 'Local Awa'],
      ['2', 'Bea'],
    ]);
    expect(withDiscovered(list, [c('1', 'x')])).toBe(list);
  });
});
