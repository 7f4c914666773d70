import { useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import {
  localRead,
  queryKeys,
  catchUpSearchIndex,
  useQueryAnswers,
  type LocalDatabase,
} from '../../data';
import type { CatalogueCollection, ProductGroup } from '../types';
import { keptSelection } from './chips';
import { keptCollections } from './queries';
import { useCatalogueRows } from './useCatalogueRows';

export const VIEW_MODE_KEY = 'pos-view-mode';
type ViewMode = 'compact' | 'large';

function storedViewMode(): ViewMode {
  return localStorage.getItem(VIEW_MODE_KEY) === 'large' ? 'large' : 'compact';
}

// What the catalogue shows: the search, the chosen collection and its chips, the size of the
// tiles, and the product whose variants are being picked.
export function useCatalogueFilters(
  db: LocalDatabase,
  companyId: string,
  shopId: string,
  onError: (message: string) => void,
) {
  const [search, setSearch] = useState('');
  const [collectionId, setCollectionId] = useState<string | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>(storedViewMode);
  const [picked, setPicked] = useState<ProductGroup | null>(null);
  const [countCollections] = useState(keptCollections);

  // Another shop has other products: its filter starts afresh.
  const [filterShop, setFilterShop] = useState(shopId);
  if (filterShop !== shopId) {
    setFilterShop(shopId);
    setCollectionId(null);
  }

  const { items, loaded } = useCatalogueRows(db, { search, shopId, collectionId }, onError);

  // The sync brings the search documents up to date at the end of each pull; what the till writes
  // in between is caught up here in the background, and until then searches read without them.
  // A write, kept with the reads so that it follows the same changes.
  useQuery({
    ...localRead,
    queryKey: queryKeys.joined('catalogue-search-index', ['products', 'product_variants']),
    queryFn: () =>
      catchUpSearchIndex(db).then(
        () => null,
        (e: unknown) => {
          console.warn('[pos] catalogue search index not refreshed:', e);
          return null;
        },
      ),
  });

  // The chips wait for the first rows: counting the products of every collection takes longer
  // than the rows themselves on a large catalogue, and the database answers one read at a time.
  const chipKey = queryKeys.joined('collections', ['collections', 'products'], {
    companyId,
    shopId,
  });
  const chipRead = useQuery({
    ...localRead,
    queryKey: chipKey,
    queryFn: () => countCollections(db, companyId, shopId),
    enabled: loaded,
    placeholderData: keepPreviousData,
  });
  // A failed read keeps the chips already shown.
  const collections: CatalogueCollection[] = chipRead.data ?? [];
  useQueryAnswers<CatalogueCollection[]>(chipKey, {
    onData: (next) => setCollectionId((selected) => keptSelection(next, selected)),
  });

  const large = viewMode === 'large';
  const toggleViewMode = () => {
    const next = large ? 'compact' : 'large';
    localStorage.setItem(VIEW_MODE_KEY, next);
    setViewMode(next);
  };

  return {
    search,
    setSearch,
    collectionId,
    setCollectionId,
    collections,
    items,
    loaded,
    large,
    toggleViewMode,
    picked,
    setPicked,
  };
}
