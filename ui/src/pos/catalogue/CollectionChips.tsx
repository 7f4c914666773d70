import type { CatalogueCollection } from '../types';
import { chipRows, chooseChip } from './chips';

export interface CollectionChipsProps {
  collections: CatalogueCollection[];
  collectionId: string | null;
  onChoose(collectionId: string | null): void;
}

const chipClass = (selected: boolean) =>
  `shrink-0 rounded-full border px-4 py-2 text-base font-medium ${
    selected
      ? 'border-orange-500 bg-orange-500 text-white'
      : 'border-slate-300 bg-white text-slate-700 hover:border-orange-400'
  }`;

// The collection filter: "Tous les produits" and the top collections, and below them the
// children of the one chosen.
export function CollectionChips({ collections, collectionId, onChoose }: CollectionChipsProps) {
  const chips = chipRows(collections, collectionId);
  if (chips.top.length === 0) return null;
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-2 overflow-x-auto pb-1">
        <button
          type="button"
          aria-pressed={collectionId === null}
          className={chipClass(collectionId === null)}
          onClick={() => onChoose(null)}
        >
          Tous les produits
        </button>
        {chips.top.map((chip) => (
          <button
            key={chip.collection.id}
            type="button"
            aria-pressed={chip.selected}
            className={chipClass(chip.selected)}
            onClick={() => onChoose(chip.collection.id)}
          >
            {chip.collection.title} <span className="opacity-75">{chip.count}</span>
          </button>
        ))}
      </div>
      {chips.children.length > 0 && (
        <div className="flex gap-2 overflow-x-auto pb-1">
          {chips.children.map((chip) => (
            <button
              key={chip.collection.id}
              type="button"
              aria-pressed={chip.selected}
              className={chipClass(chip.selected)}
              onClick={() => onChoose(chooseChip(collections, collectionId, chip.collection.id))}
            >
              {chip.collection.title} <span className="opacity-75">{chip.count}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
