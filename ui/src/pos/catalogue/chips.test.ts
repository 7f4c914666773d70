import { describe, expect, it } from 'vitest';
import type { CatalogueCollection } from '../types';
import { chipRows, chooseChip, keptSelection } from './chips';

const c = (id: string, parentId: string | null, productsCount: number): CatalogueCollection => ({
  id,
  title: id,
  parentId,
  imageUrl: null,
  productsCount,
});

// food (0 own) > drinks (3) > juices (2, grandchild); food > grocery (0); fashion (4); empty (0).
const collections = [
  c('food', null, 0),
  c('drinks', 'food', 3),
  c('juices', 'drinks', 2),
  c('grocery', 'food', 0),
  c('fashion', null, 4),
  c('empty', null, 0),
];

const view = (selected: string | null) => {
  const rows = chipRows(collections, selected);
  return {
    top: rows.top.map((chip) => `${chip.collection.id}:${chip.count}${chip.selected ? '*' : ''}`),
    children: rows.children.map(
      (chip) => `${chip.collection.id}:${chip.count}${chip.selected ? '*' : ''}`,
    ),
  };
};

describe('chipRows', () => {
  it.each([
    [null, { top: ['food:3', 'fashion:4'], children: [] }],
    ['food', { top: ['food:3*', 'fashion:4'], children: ['drinks:3'] }],
    ['drinks', { top: ['food:3*', 'fashion:4'], children: ['drinks:3*'] }],
    ['fashion', { top: ['food:3', 'fashion:4*'], children: [] }],
  ])('selected %j', (selected, expected) => {
    expect(view(selected)).toEqual(expected);
  });

  it('shows no chip when no top-level collection holds products', () => {
    expect(chipRows([c('a', null, 0), c('b', 'a', 0)], null).top).toEqual([]);
  });
});

describe('chooseChip and keptSelection', () => {
  it.each([
    [null, 'food', 'food'],
    ['food', 'drinks', 'drinks'],
    ['drinks', 'drinks', 'food'],
    ['fashion', 'fashion', 'fashion'],
  ])('selected %j, chosen %j → %j', (selected, chosen, expected) => {
    expect(chooseChip(collections, selected, chosen)).toBe(expected);
  });

  it.each([
    ['food', 'food'],
    ['grocery', null],
    ['empty', null],
    ['gone', null],
    [null, null],
  ])('%j after a reload → %j', (selected, expected) => {
    expect(keptSelection(collections, selected)).toBe(expected);
  });
});
