// Stand-ins for the catalogue pane, the cart panel and the drafts until those modules land:
// same names and props, just enough to hold the screen together. Replaced by imports then.
import type { ReactNode, RefObject } from 'react';
import type { LocalDatabase } from '../../data';
import { addLine } from '../cart/lines';
import type { PosEvent } from './usageEvents';
import type { AddSource, Cart, CartTotals, CatalogueItem, ReferenceData } from '../types';

export interface CataloguePaneProps {
  db: LocalDatabase;
  companyId: string;
  shopId: string;
  currencyName: string;
  cart: Cart;
  allowNegativeStock: boolean;
  productsOnly: boolean;
  onProductsOnlyChange(value: boolean): void;
  onAdd(item: CatalogueItem, source: AddSource): void;
  onError(message: string): void;
  reloadToken: number;
  searchInputRef: RefObject<HTMLInputElement | null>;
  onOpenScanner(): void;
  showShortcutLegend: boolean;
}

export function CataloguePane({ searchInputRef, onOpenScanner }: CataloguePaneProps) {
  return (
    <section className="flex flex-1 flex-col gap-3 p-4">
      <div className="flex gap-2">
        <input
          ref={searchInputRef}
          placeholder="Rechercher un produit, SKU ou code-barres"
          className="flex-1 rounded-lg border border-slate-200 px-3 py-2 text-sm"
        />
        <button
          type="button"
          onClick={onOpenScanner}
          className="rounded-lg border border-slate-200 px-3 py-2 text-sm"
        >
          Scanner
        </button>
      </div>
      <p className="text-sm text-slate-500">Chargement du catalogue…</p>
    </section>
  );
}

export interface CartPanelProps {
  cart: Cart;
  totals: CartTotals;
  reference: ReferenceData;
  currencyName: string;
  onChangeQuantity(lineId: string, step: 1 | -1): void;
  onDiscountIds(ids: string[]): void;
  onTaxIds(ids: string[]): void;
  onSaveDraft(): void;
  onCheckout(): void;
  checkoutDisabled: boolean;
  customerSlot?: ReactNode;
  open: boolean;
  onClose(): void;
}

export function CartPanel(props: CartPanelProps) {
  return (
    <section className="flex flex-1 flex-col gap-3 p-4">
      <h2 className="font-semibold text-slate-900">Contenu de la commande</h2>
      {props.customerSlot}
      {props.cart.items.length === 0 ? (
        <p className="text-sm text-slate-500">Votre panier est vide. Ajoutez un produit.</p>
      ) : (
        <ul className="flex flex-col gap-1 text-sm">
          {props.cart.items.map((line) => (
            <li key={line.id} className="flex items-center gap-2">
              <span className="flex-1">{line.title}</span>
              <span>{line.quantity}</span>
              <button
                type="button"
                aria-label={`Augmenter ${line.title}`}
                onClick={() => props.onChangeQuantity(line.id, 1)}
              >
                +
              </button>
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        disabled={props.checkoutDisabled}
        onClick={props.onCheckout}
        className="mt-auto rounded-lg bg-sky-600 px-3 py-2 text-sm font-semibold text-white disabled:opacity-50"
      >
        Encaisser
      </button>
    </section>
  );
}

export function useConfiguredAdd(options: {
  cart: Cart;
  setCart(cart: Cart): void;
  allowNegativeStock: boolean;
  variables: Record<string, unknown> | null;
  report(event: PosEvent, properties: Record<string, unknown>): void;
  showMessage(text: string): void;
}): { configuredAdd(item: CatalogueItem, source: AddSource): void; dialogs: ReactNode } {
  return {
    configuredAdd: (item, source) => {
      const change = addLine(options.cart, item, source, {
        allowNegativeStock: options.allowNegativeStock,
      });
      if (change.refusal) options.showMessage(change.refusal);
      options.setCart(change.cart);
      for (const e of change.events) options.report(e.name, e.props);
    },
    dialogs: null,
  };
}

export interface SavedDraft {
  id: string;
  savedAt: number;
  cart: Cart;
}

export async function loadActiveCart(
  _db: LocalDatabase,
  _companyId: string,
  _shopId: string,
): Promise<Cart | null> {
  return null;
}

export async function listDrafts(_db: LocalDatabase, _companyId: string): Promise<SavedDraft[]> {
  return [];
}

export function useActiveCartAutosave(
  _db: LocalDatabase | null,
  _companyId: string,
  _cart: Cart,
): void {}

export function DraftStrip(_props: { drafts: SavedDraft[] }) {
  return null;
}
