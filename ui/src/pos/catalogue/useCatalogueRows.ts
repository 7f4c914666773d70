import { useEffect, useRef, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { localRead, queryKeys, useQueryAnswers, type LocalDatabase } from '../../data';
import type { CatalogueItem } from '../types';
import { loadCatalogue } from './queries';

export const SEARCH_DEBOUNCE_MS = 80;
export const CATALOGUE_FAILURE = 'Impossible de charger le catalogue.';

// What the rows are read from: a sale's stock, a sync and the media pass's images all change
// what a tile shows.
export const CATALOGUE_TABLES = ['products', 'product_variants', 'media_cache'] as const;

export interface CatalogueQuery {
  search: string;
  shopId: string;
  collectionId: string | null;
}

function failureText(e: unknown): string {
  const text = typeof e === 'string' ? e : e instanceof Error ? e.message : '';
  return text || CATALOGUE_FAILURE;
}

// The filters as the read sees them: the first at once (nothing was typed yet that a pause
// would wait for, and it goes ahead of the pane's other reads), every later change 80 ms after
// the last one. Each pause is a read of its own, even back to filters read before: what is typed
// is read afresh.
function useSettledFilters(query: CatalogueQuery): CatalogueQuery & { read: number } {
  const { search, shopId, collectionId } = query;
  const [settled, setSettled] = useState({ ...query, read: 0 });
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const timer = setTimeout(
      () => setSettled((s) => ({ search, shopId, collectionId, read: s.read + 1 })),
      SEARCH_DEBOUNCE_MS,
    );
    return () => clearTimeout(timer);
  }, [search, shopId, collectionId]);
  return settled;
}

// The rows of the settled filters. A change of the tables read (a sync, a sale, new images) reads
// them again at once; only the answer for the current filters is shown, and a failure keeps the
// rows already shown.
export function useCatalogueRows(
  db: LocalDatabase,
  query: CatalogueQuery,
  onError: (message: string) => void,
): { items: CatalogueItem[]; loaded: boolean } {
  const filters = useSettledFilters(query);
  const queryKey = queryKeys.joined('catalogue', CATALOGUE_TABLES, { ...filters });
  const rows = useQuery({
    ...localRead,
    queryKey,
    queryFn: () => loadCatalogue(db, filters.search, filters.shopId, filters.collectionId),
    placeholderData: keepPreviousData,
  });
  useQueryAnswers(queryKey, { onError: (e) => onError(failureText(e)) });
  return { items: rows.data ?? [], loaded: rows.data !== undefined || rows.isError };
}
