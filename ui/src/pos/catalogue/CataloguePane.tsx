import { useMemo } from 'react';
import type { LocalDatabase } from '../../data';
import type { AddSource, Cart, CatalogueItem } from '../types';
import { CatalogueTile } from './CatalogueTile';
import { CatalogueToolbar } from './CatalogueToolbar';
import { CollectionChips } from './CollectionChips';
import { tileQuantity, tilesFor, type Tile } from './rules';
import { useCatalogueFilters } from './useCatalogueFilters';
import { VariantPicker } from './VariantPicker';
import { VirtualGrid } from './VirtualGrid';

export { VIEW_MODE_KEY } from './useCatalogueFilters';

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
  const filters = useCatalogueFilters(db, companyId, shopId, onError);
  const { search, items, loaded, large } = filters;
  const tiles = useMemo(() => tilesFor(items, productsOnly), [items, productsOnly]);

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
        onChoose={() => filters.setPicked(g)}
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
        onSearch={filters.setSearch}
        searchInputRef={searchInputRef}
        onOpenScanner={onOpenScanner}
        productsOnly={productsOnly}
        onProductsOnlyChange={onProductsOnlyChange}
        large={large}
        onToggleViewMode={filters.toggleViewMode}
      />

      <CollectionChips
        collections={filters.collections}
        collectionId={filters.collectionId}
        onChoose={filters.setCollectionId}
      />

      {empty !== null ? (
        <p className="flex flex-1 items-center justify-center text-lg text-slate-500">{empty}</p>
      ) : (
        <VirtualGrid items={tiles} large={large} itemKey={(t) => t.key} renderItem={renderTile} />
      )}

      {showShortcutLegend && <ShortcutLegend />}

      <VariantPicker
        group={filters.picked}
        cart={cart}
        allowNegativeStock={allowNegativeStock}
        currencyName={currencyName}
        onChoose={(item) => onAdd(item, 'tile')}
        onClose={() => filters.setPicked(null)}
      />
    </section>
  );
}

function ShortcutLegend() {
  return (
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
  );
}
