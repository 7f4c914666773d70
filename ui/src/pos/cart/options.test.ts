import { describe, expect, it } from 'vitest';
import type { OptionGroup } from '../types';
import {
  chooseOption,
  configuredLine,
  configuredUnitPrice,
  isChoiceValid,
  selectedOptions,
  type OptionChoices,
} from './options';
import { item } from './testing/items';

const group = (
  id: string,
  maxChoices: number,
  required = false,
  minChoices = 0,
  options = ['a', 'b', 'c', 'd'],
): OptionGroup => ({
  id,
  name: id.toUpperCase(),
  required,
  minChoices,
  maxChoices,
  options: options.map((o) => ({ id: `${id}-${o}`, name: o.toUpperCase(), priceAdjustment: 0 })),
});

const pick = (g: OptionGroup, ...options: string[]) =>
  options.reduce<OptionChoices>((choices, o) => chooseOption(choices, g, `${g.id}-${o}`), {});

describe('chooseOption', () => {
  it.each([
    ['radio: the last choice replaces', group('r', 1), ['a', 'b'], ['b']],
    ['radio: choosing the chosen keeps it', group('r', 1), ['a', 'a'], ['a']],
    ['radio when the limit is 0', group('r', 0), ['a', 'c'], ['c']],
    ['checkbox: appends in the order chosen', group('k', 3), ['c', 'a'], ['c', 'a']],
    ['checkbox: choosing again removes', group('k', 3), ['c', 'a', 'c'], ['a']],
    [
      'checkbox: a fourth beyond three changes nothing',
      group('k', 3),
      ['a', 'b', 'c', 'd'],
      ['a', 'b', 'c'],
    ],
  ])('%s', (_name, g, clicks, expected) => {
    expect(pick(g, ...clicks)[g.id]).toEqual(expected.map((o) => `${g.id}-${o}`));
  });
});

describe('isChoiceValid', () => {
  it.each([
    ['an optional group may stay empty', group('g', 2), [], true],
    ['a required group needs one', group('g', 2, true), [], false],
    ['a required group with one', group('g', 2, true), ['a'], true],
    ['a required minimum of 2', group('g', 3, true, 2), ['a'], false],
    ['a minimum is ignored when not required', group('g', 3, false, 2), ['a'], true],
    ['a required minimum of 2 met', group('g', 3, true, 2), ['a', 'b'], true],
  ])('%s', (_name, g, chosen, valid) => {
    const choices = { [g.id]: chosen.map((o) => `${g.id}-${o}`) };
    expect(isChoiceValid(item({ menus: [g] }), choices)).toBe(valid);
  });
});

describe('configured line', () => {
  const size: OptionGroup = {
    id: 'size',
    name: 'Taille',
    required: true,
    minChoices: 1,
    maxChoices: 1,
    options: [
      { id: 'm', name: 'Moyen', priceAdjustment: 0 },
      { id: 'l', name: 'Grand', priceAdjustment: 300 },
    ],
  };
  const extras: OptionGroup = {
    id: 'extras',
    name: 'Suppléments',
    required: false,
    minChoices: 0,
    maxChoices: 3,
    options: [
      { id: 'x-sugar', name: 'Sucre', priceAdjustment: 50 },
      { id: 'a-milk', name: 'Lait', priceAdjustment: 100.5 },
      { id: 'ice', name: 'Glace', priceAdjustment: -20 },
    ],
  };
  const latte = item({ id: 'v7', title: 'Latte', price: 1500, menus: [size, extras] });
  const build = (...clicks: [OptionGroup, string][]) => {
    const choices = clicks.reduce<OptionChoices>((c, [g, o]) => chooseOption(c, g, o), {});
    return configuredLine(latte, selectedOptions(latte, choices));
  };

  it('titles groups in group order and options in the order chosen, prices with adjustments', () => {
    const line = build([extras, 'x-sugar'], [size, 'l'], [extras, 'a-milk']);
    expect(line.title).toBe('Latte: Grand; Sucre & Lait');
    expect(line.price).toBe(1950.5);
    expect(line.selectedOptions?.map((o) => [o.menuName, o.optionName])).toEqual([
      ['Taille', 'Grand'],
      ['Suppléments', 'Sucre'],
      ['Suppléments', 'Lait'],
    ]);
  });

  it('gives the same id whatever the order of choice', () => {
    const one = build([size, 'm'], [extras, 'x-sugar'], [extras, 'a-milk']);
    const other = build([extras, 'a-milk'], [extras, 'x-sugar'], [size, 'm']);
    expect(one.id).toBe('v7::a-milk+m+x-sugar');
    expect(other.id).toBe(one.id);
  });

  it('keeps the plain title and price with nothing chosen', () => {
    const line = build();
    expect([line.id, line.title, line.price]).toEqual(['v7::', 'Latte', 1500]);
  });

  it('subtracts a negative adjustment', () => {
    expect(configuredUnitPrice(latte, selectedOptions(latte, { extras: ['ice'] }))).toBe(1480);
  });
});
