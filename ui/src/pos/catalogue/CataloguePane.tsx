import { useMemo, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { localRead, queryKeys, useQueryAnswers, type LocalDatabase } from '../../data';
import type { AddSource, Cart, CatalogueCollection, CatalogueItem, ProductGroup } from '../types';
import { CatalogueTile } from './CatalogueTile';
import { keptSelection } from './chips';
import { CatalogueToolbar } from './CatalogueToolbar';
import { CollectionChips } from './CollectionChips';
import { loadCollections } from './queries';
import { refreshSearchIndex } from './searchIndex';
import { tileQuantity, tilesFor, type Tile } from './rules';
import { useCatalogueRows } from './useCatalogueRows';
import { VariantPicker } from './VariantPicker';
import { VirtualGrid } from './VirtualGrid';

export interface CataloguePaneProps {
  db: LocalDatabase;
  companyId: string;
  // '' = no shop filter.
  shopId: string;
  currencyName: string;
  cart: Cart;
  allowNegativeStock: boolean;
  productsOnly: boolean;
  onProductsOnlyChange(value: boolean): void;
  onAdd(item: CatalogueItem, source: AddSource): void;
  onError(message: string): void;
  searchInputRef: React.RefObject<HTMLInputElement | null>;
  onOpenScanner(): void;
  showShortcutLegend: boolean;
}

export const VIEW_MODE_KEY = 'pos-view-mode';
type ViewMode = 'compact' | 'large';

function storedViewMode(): ViewMode {
  return localStorage.getItem(VIEW_MODE_KEY) === 'large' ? 'large' : 'compact';
}

const LEGEND: [string, string][] = [
  ['F1', 'Recherche'],
  ['F2', 'Produits / variantes'],
  ['← ↑ ↓ →', 'Naviguer'],
  ['Entrée', 'Encaisser'],
];

export function CataloguePane({
  db,
  companyId,
  shopId,
  currencyName,
  cart,
  allowNegativeStock,
  productsOnly,
  onProductsOnlyChange,
  onAdd,
  onError,
  searchInputRef,
  onOpenScanner,
  showShortcutLegend,
}: CataloguePaneProps) {
  const [search, setSearch] = useState('');
  const [collectionId, setCollectionId] = useState<string | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>(storedViewMode);
  const [picked, setPicked] = useState<ProductGroup | null>(null);

  // Another shop has other products: its filter starts afresh.
  const [filterShop, setFilterShop] = useState(shopId);
  if (filterShop !== shopId) {
    setFilterShop(shopId);
    setCollectionId(null);
  }

  const { items, loaded } = useCatalogueRows(db, { search, shopId, collectionId }, onError);

  // When products change (a sync, a sale) the search documents of what changed catch up in the
  // background; until then searches read without them. A write, kept with the reads so that it
  // follows the same changes.
  useQuery({
    ...localRead,
    queryKey: queryKeys.joined('catalogue-search-index', ['products', 'product_variants']),
    queryFn: () =>
      refreshSearchIndex(db).then(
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
    queryFn: () => loadCollections(db, companyId, shopId),
    enabled: loaded,
    placeholderData: keepPreviousData,
  });
  // A failed read keeps the chips already shown.
  const collections: CatalogueCollection[] = chipRead.data ?? [];
  useQueryAnswers<CatalogueCollection[]>(chipKey, {
    onData: (next) => setCollectionId((selected) => keptSelection(next, selected)),
  });

  const large = viewMode === 'large';
  const tiles = useMemo(() => tilesFor(items, productsOnly), [items, productsOnly]);

  const toggleViewMode = () => {
    const next = large ? 'compact' : 'large';
    localStorage.setItem(VIEW_MODE_KEY, next);
    setViewMode(next);
  };

  const renderTile = (tile: Tile, index: number) => {
    const common = {
      inCart: tileQuantity(cart, tile, productsOnly),
      allowNegativeStock: allowNegativeStock,
      currencyName: currencyName,
      large,
      index,
    };
    if (tile.kind === 'row') {
      return (
        <CatalogueTile
          {...common}
          view={{ ...tile.item, fromPrice: false }}
          onChoose={() => onAdd(tile.item, search.trim() ? 'search' : 'tile')}
        />
      );
    }
    const g = tile.group;
    const first = g.variants[0];
    return (
      <CatalogueTile
        {...common}
        view={{
          title: first.productTitle,
          productTitle: first.productTitle,
          imageSrc: g.imageSrc,
          price: g.minPrice,
          fromPrice: true,
          followStock: g.followStock,
          stockQuantity: g.stockQuantity,
        }}
        onChoose={() => setPicked(g)}
      />
    );
  };

  let empty: string | null = null;
  if (!loaded) empty = 'Chargement du catalogue…';
  else if (tiles.length === 0) {
    empty = search.trim()
      ? 'Aucun produit ne correspond à la recherche.'
      : 'Aucun produit synchronisé dans le catalogue.';
  }

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-3 p-3">
      <CatalogueToolbar
        search={search}
        onSearch={setSearch}
        searchInputRef={searchInputRef}
        onOpenScanner={onOpenScanner}
        productsOnly={productsOnly}
        onProductsOnlyChange={onProductsOnlyChange}
        large={large}
        onToggleViewMode={toggleViewMode}
      />

      <CollectionChips
        collections={collections}
        collectionId={collectionId}
        onChoose={setCollectionId}
      />

      {empty !== null ? (
        <p className="flex flex-1 items-center justify-center text-lg text-slate-500">{empty}</p>
      ) : (
        <VirtualGrid items={tiles} large={large} itemKey={(t) => t.key} renderItem={renderTile} />
      )}

      {showShortcutLegend && (
        <ul className="flex flex-wrap gap-4 text-sm text-slate-500">
          {LEGEND.map(([key, label]) => (
            <li key={key} className="flex items-center gap-1.5">
              <kbd className="rounded border border-slate-300 bg-white px-1.5 font-mono text-slate-700">
                {key}
              </kbd>
              {label}
            </li>
          ))}
        </ul>
      )}

      <VariantPicker
        group={picked}
        cart={cart}
        allowNegativeStock={allowNegativeStock}
        currencyName={currencyName}
        onChoose={(item) => onAdd(item, 'tile')}
        onClose={() => setPicked(null)}
      />
    </section>
  );
}
