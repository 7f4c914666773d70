// The collection chips: top-level collections with their children's counts, and the child row of
// the selected top-level collection.
import type { CatalogueCollection } from '../types';

export interface Chip {
  collection: CatalogueCollection;
  count: number;
  selected: boolean;
}

export interface ChipRows {
  top: Chip[];
  children: Chip[];
}

function totalCount(collections: CatalogueCollection[], id: string): number {
  return collections
    .filter((c) => c.id === id || c.parentId === id)
    .reduce((sum, c) => sum + c.productsCount, 0);
}

export function chipRows(collections: CatalogueCollection[], selectedId: string | null): ChipRows {
  const selected = collections.find((c) => c.id === selectedId) ?? null;
  const top = collections
    .filter((c) => c.parentId === null)
    .map((collection) => ({
      collection,
      count: totalCount(collections, collection.id),
      selected:
        selected !== null && (selected.id === collection.id || selected.parentId === collection.id),
    }))
    .filter((chip) => chip.count > 0);
  if (!selected) return { top, children: [] };
  const parentId = selected.parentId ?? selected.id;
  const children = collections
    .filter((c) => c.parentId === parentId && c.productsCount > 0)
    .map((collection) => ({
      collection,
      count: collection.productsCount,
      selected: collection.id === selected.id,
    }));
  return { top, children };
}

// Choosing the selected child again goes back to its parent.
export function chooseChip(
  collections: CatalogueCollection[],
  selectedId: string | null,
  chosenId: string,
): string | null {
  const chosen = collections.find((c) => c.id === chosenId);
  if (chosen && chosen.parentId !== null && chosen.id === selectedId) return chosen.parentId;
  return chosenId;
}

// After a reload, a selection that no longer holds products (itself or its direct children) is
// dropped.
export function keptSelection(
  collections: CatalogueCollection[],
  selectedId: string | null,
): string | null {
  if (selectedId === null) return null;
  const listed = collections.some((c) => c.id === selectedId);
  return listed && totalCount(collections, selectedId) > 0 ? selectedId : null;
}
