import * as Dialog from '@radix-ui/react-dialog';
import { Modal } from '../../lib/ui';
import { useState } from 'react';
import type { Cart, CatalogueItem, ProductGroup } from '../types';
import { CatalogueTile } from './CatalogueTile';
import { ROW_HEIGHT } from './VirtualGrid';
import { isSellable, rowQuantity } from './rules';

interface Props {
  group: ProductGroup | null;
  cart: Cart;
  allowNegativeStock: boolean;
  currencyName: string;
  onChoose(item: CatalogueItem): void;
  onClose(): void;
}

// Stays open after a choice, so several variants can go to the cart in turn.
export function VariantPicker({
  group,
  cart,
  allowNegativeStock,
  currencyName,
  onChoose,
  onClose,
}: Props) {
  return (
    <Modal open={group !== null} onDismiss={onClose} size="xl" className="gap-3 rounded-2xl">
      {group && (
        // Keyed by product so the fold closes again for every product opened.
        <PickerBody
          key={group.productId}
          group={group}
          cart={cart}
          allowNegativeStock={allowNegativeStock}
          currencyName={currencyName}
          onChoose={onChoose}
        />
      )}
    </Modal>
  );
}

function PickerBody({
  group,
  cart,
  allowNegativeStock,
  currencyName,
  onChoose,
}: Omit<Props, 'group' | 'onClose'> & { group: ProductGroup }) {
  const [showOut, setShowOut] = useState(false);
  const sellable = group.variants.filter(isSellable);
  const out = group.variants.filter((row) => !isSellable(row));
  const tile = (row: CatalogueItem) => (
    <div key={row.id} style={{ height: ROW_HEIGHT.compact }}>
      <CatalogueTile
        view={{ ...row, fromPrice: false }}
        inCart={rowQuantity(cart, row.id)}
        allowNegativeStock={allowNegativeStock}
        currencyName={currencyName}
        large={false}
        onChoose={() => onChoose(row)}
      />
    </div>
  );
  return (
    <>
      <Dialog.Title className="text-xl font-semibold text-slate-900">{group.title}</Dialog.Title>
      <Dialog.Description className="text-slate-600">
        {`${group.variants.length} variantes — choisissez celle à ajouter au panier.`}
      </Dialog.Description>
      <div className="grid min-h-0 grid-cols-1 gap-3 overflow-y-auto sm:grid-cols-2">
        {sellable.map(tile)}
      </div>
      {out.length > 0 && (
        <div className="flex flex-col gap-2">
          <div className="flex items-center justify-between">
            <span className="font-medium text-slate-700">{`Variantes en rupture (${out.length})`}</span>
            <button
              type="button"
              className="rounded-lg px-3 py-2 text-orange-600 hover:bg-orange-50"
              onClick={() => setShowOut((v) => !v)}
            >
              {showOut ? 'Masquer' : 'Afficher'}
            </button>
          </div>
          {showOut && <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">{out.map(tile)}</div>}
        </div>
      )}
    </>
  );
}
