import type { CatalogueItem, OptionGroup, SelectedOption } from '../types';
import type { LineCandidate } from './lines';

// The option ids chosen in each group, in the order they were chosen.
export type OptionChoices = Record<string, string[]>;

export function groupLimit(group: OptionGroup): number {
  return Math.max(1, group.maxChoices);
}

function groupMinimum(group: OptionGroup): number {
  return group.required ? Math.max(1, group.minChoices) : 0;
}

// A group limited to one behaves as radio buttons (choosing the chosen option keeps it); a larger
// group toggles, and a choice beyond its limit changes nothing.
export function chooseOption(
  choices: OptionChoices,
  group: OptionGroup,
  optionId: string,
): OptionChoices {
  const chosen = choices[group.id] ?? [];
  const limit = groupLimit(group);
  let next: string[];
  if (limit === 1) next = [optionId];
  else if (chosen.includes(optionId)) next = chosen.filter((id) => id !== optionId);
  else if (chosen.length >= limit) return choices;
  else next = [...chosen, optionId];
  return { ...choices, [group.id]: next };
}

export function selectedOptions(item: CatalogueItem, choices: OptionChoices): SelectedOption[] {
  return item.menus.flatMap((group) =>
    (choices[group.id] ?? []).flatMap((optionId) => {
      const option = group.options.find((o) => o.id === optionId);
      if (!option) return [];
      return [
        {
          menuId: group.id,
          menuName: group.name,
          optionId: option.id,
          optionName: option.name,
          priceAdjustment: option.priceAdjustment,
        },
      ];
    }),
  );
}

export function configuredUnitPrice(item: CatalogueItem, selected: SelectedOption[]): number {
  return selected.reduce((sum, option) => sum + option.priceAdjustment, item.price);
}

export function isChoiceValid(item: CatalogueItem, choices: OptionChoices): boolean {
  return item.menus.every((group) => {
    const count = (choices[group.id] ?? []).length;
    return count >= groupMinimum(group) && count <= groupLimit(group);
  });
}

// The id depends only on which options were chosen, not on the order, so the same configuration
// chosen twice lands on one line.
export function configuredLine(item: CatalogueItem, selected: SelectedOption[]): LineCandidate {
  const ids = selected.map((o) => o.optionId).sort();
  const summary = item.menus
    .map((group) =>
      selected
        .filter((o) => o.menuId === group.id)
        .map((o) => o.optionName)
        .join(' & '),
    )
    .filter((names) => names !== '')
    .join('; ');
  return {
    ...item,
    id: `${item.id}::${ids.join('+')}`,
    title: summary === '' ? item.title : `${item.title}: ${summary}`,
    price: configuredUnitPrice(item, selected),
    selectedOptions: selected,
  };
}
