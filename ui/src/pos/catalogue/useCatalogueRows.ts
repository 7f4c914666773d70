import { useEffect, useEffectEvent, useRef, useState } from 'react';
import type { LocalDatabase } from '../../data';
import { MEDIA_CACHE_UPDATED } from '../../media';
import type { CatalogueItem } from '../types';
import { loadCatalogue } from './queries';

export const SEARCH_DEBOUNCE_MS = 80;
export const CATALOGUE_FAILURE = 'Impossible de charger le catalogue.';

export interface CatalogueQuery {
  search: string;
  shopId: string;
  collectionId: string | null;
}

function failureText(e: unknown): string {
  const text = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  return text || CATALOGUE_FAILURE;
}

// Queries 80 ms after the last change of the filters, and at once when the till bumps the token
// (after a sync or a sale) or new images are cached. Every change cancels the answer of the
// request before it; a failure keeps the previous rows.
export function useCatalogueRows(
  db: LocalDatabase,
  query: CatalogueQuery,
  reloadToken: number,
  onError: (message: string) => void,
): { items: CatalogueItem[]; loaded: boolean } {
  const [items, setItems] = useState<CatalogueItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [imagesTick, setImagesTick] = useState(0);
  const reportError = useEffectEvent(onError);
  const { search, shopId, collectionId } = query;
  const lastReload = useRef({ reloadToken, imagesTick });
  // The first read goes out at once, ahead of the pane's other reads (the collections count
  // every product): nothing was typed yet that a pause would wait for.
  const first = useRef(true);

  useEffect(() => {
    const reload = () => setImagesTick((n) => n + 1);
    window.addEventListener(MEDIA_CACHE_UPDATED, reload);
    return () => window.removeEventListener(MEDIA_CACHE_UPDATED, reload);
  }, []);

  useEffect(() => {
    const previous = lastReload.current;
    const reloading = previous.reloadToken !== reloadToken || previous.imagesTick !== imagesTick;
    lastReload.current = { reloadToken, imagesTick };
    let live = true;
    const run = async () => {
      try {
        const rows = await loadCatalogue(db, search, shopId, collectionId);
        if (live) setItems(rows);
      } catch (e) {
        if (live) reportError(failureText(e));
      }
      if (live) setLoaded(true);
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (first.current) void run();
    else timer = setTimeout(() => void run(), reloading ? 0 : SEARCH_DEBOUNCE_MS);
    first.current = false;
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [db, search, shopId, collectionId, reloadToken, imagesTick]);

  return { items, loaded };
}
