import { useEffect, useState } from 'react';
import { draftAge } from './draftAge';
import type { SavedDraft } from './draftStore';

const AGE_REFRESH_MS = 30_000;

export interface DraftStripProps {
  drafts: SavedDraft[];
  onRestore(draft: SavedDraft): void;
  onDelete(draft: SavedDraft): void;
  // For tests; the strip otherwise reads the clock and refreshes the ages by itself.
  now?: number;
}

export function DraftStrip({ drafts, onRestore, onDelete, now }: DraftStripProps) {
  const clock = useClock(now === undefined && drafts.length > 0);
  if (drafts.length === 0) return null;
  // A draft saved after the last tick would read as saved in the future: "à l'instant" anyway.
  const at = now ?? clock;
  return (
    <ul aria-label="Brouillons" className="flex gap-2 overflow-x-auto pb-1">
      {drafts.map((draft) => (
        <li
          key={draft.id}
          className="flex max-w-64 min-w-40 shrink-0 items-stretch rounded-lg border border-amber-200 bg-amber-50"
        >
          <button
            type="button"
            className="min-h-12 min-w-0 flex-1 px-3 py-1.5 text-left hover:bg-amber-100"
            onClick={() => onRestore(draft)}
          >
            <span className="block text-xs text-amber-700">{draftAge(draft.savedAt, at)}</span>
            <span className="block truncate text-sm text-slate-800">
              {draft.cart.items.map((line) => line.title).join(', ')}
            </span>
          </button>
          <button
            type="button"
            aria-label="Supprimer le brouillon"
            title="Supprimer le brouillon"
            className="w-10 shrink-0 border-l border-amber-200 text-amber-700 hover:bg-amber-100 hover:text-red-600"
            onClick={() => onDelete(draft)}
          >
            ×
          </button>
        </li>
      ))}
    </ul>
  );
}

function useClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}
