import { describe, expect, it } from 'vitest';
import type { CartCustomer } from '../types';
import { customerMatches, pickerList, remoteCustomer, withDiscovered } from './customerRules';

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

describe('customerMatches', () => {
  const awa = c('1', 'Awa Nkolo', 'awa@ndolo.cm', '699 11 22 33');
  it.each<[string, CartCustomer, string, boolean]>([
    ['empty needle: everyone', c('3', 'Client'), '', true],
    ['name, any case', awa, 'awa nk', true],
    ['accented capitals', c('4', 'ÉLODIE Zoé'), 'élodie zoé', true],
    ['accents are not folded', c('4', 'Élodie'), 'elodie', false],
    ['e-mail', awa, 'ndolo.cm', true],
    ['phone', awa, '11 22', true],
    ['no match', awa, 'zz', false],
    ['never across two fields', awa, 'nkoloawa', false],
  ])('%s', (_, customer, needle, found) => {
    expect(customerMatches(customer, needle)).toBe(found);
  });
});

describe('pickerList', () => {
  const stored = [c('s1', 'Awa Bell'), c('s2', 'Awa Ndi'), c('new', 'Awa New')];
  const added = { created: [c('new', 'Awa New'), c('b', 'Bea')], discovered: [c('r', 'Awa R')] };

  it.each<[string, string, string[]]>([
    ['created first, stored in order, discovered last', 'awa', ['new', 's1', 's2', 'r']],
    ['added customers only when they match', 'bea', ['b']],
    ['everyone for an empty text', ' ', ['new', 'b', 's1', 's2', 'r']],
  ])('%s', (_, query, ids) => {
    const shownStored = stored.filter((x) => x.name.toLowerCase().includes(query.trim()));
    expect(pickerList(added, shownStored, query).map((x) => x.id)).toEqual(ids);
  });

  it('keeps to the cap', () => {
    expect(pickerList(added, stored, 'awa', 2).map((x) => x.id)).toEqual(['new', 's1']);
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
