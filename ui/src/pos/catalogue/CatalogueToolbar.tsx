import type { RefObject } from 'react';

export interface CatalogueToolbarProps {
  search: string;
  onSearch(text: string): void;
  searchInputRef: RefObject<HTMLInputElement | null>;
  onOpenScanner(): void;
  productsOnly: boolean;
  onProductsOnlyChange(value: boolean): void;
  large: boolean;
  onToggleViewMode(): void;
}

// The search field and the catalogue's buttons: camera scanner, products or variants, tile size.
export function CatalogueToolbar({
  search,
  onSearch,
  searchInputRef,
  onOpenScanner,
  productsOnly,
  onProductsOnlyChange,
  large,
  onToggleViewMode,
}: CatalogueToolbarProps) {
  return (
    <div className="flex items-center gap-2">
      <div className="relative flex-1">
        <input
          ref={searchInputRef}
          type="search"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
          placeholder="Rechercher un produit, SKU ou code-barres"
          aria-label="Rechercher un produit, SKU ou code-barres"
          className="h-12 w-full rounded-xl border border-slate-300 bg-white px-4 pr-12 text-lg focus:border-orange-500 focus:ring-2 focus:ring-orange-200 focus:outline-none"
        />
        {search !== '' && (
          <button
            type="button"
            aria-label="Effacer la recherche"
            title="Effacer la recherche"
            onClick={() => {
              onSearch('');
              searchInputRef.current?.focus();
            }}
            className="absolute inset-y-0 right-2 my-auto h-9 w-9 rounded-lg text-xl text-slate-500 hover:bg-slate-100"
          >
            ×
          </button>
        )}
      </div>
      <button
        type="button"
        onClick={onOpenScanner}
        className="h-12 rounded-xl border border-slate-300 bg-white px-4 text-base font-medium text-slate-700 hover:border-orange-400"
      >
        Scanner
      </button>
      <button
        type="button"
        title="Produits / variantes"
        aria-label="Produits / variantes"
        aria-pressed={productsOnly}
        onClick={() => onProductsOnlyChange(!productsOnly)}
        className="h-12 w-12 rounded-xl border border-slate-300 bg-white text-xl text-slate-700 hover:border-orange-400"
      >
        {productsOnly ? '▦' : '☰'}
      </button>
      <button
        type="button"
        title="Changer la taille de grille"
        aria-label="Changer la taille de grille"
        aria-pressed={large}
        onClick={onToggleViewMode}
        className="h-12 w-12 rounded-xl border border-slate-300 bg-white text-xl text-slate-700 hover:border-orange-400"
      >
        {large ? '⊟' : '⊞'}
      </button>
    </div>
  );
}
