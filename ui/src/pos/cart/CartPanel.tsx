import { useState, type ReactNode } from 'react';
import type { Cart, CartLine, CartTotals, ReferenceData } from '../types';
import { initials } from '../catalogue/rules';
import { formatMoney } from '../money';
import { DiscountPicker, TaxPicker } from './OfferPicker';
import { professionalLabel } from './professionals';
import { Button } from '../../lib/ui';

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
  // The till's own reasons to refuse payment; an empty cart or an unknown shop always refuse.
  checkoutDisabled: boolean;
  customerSlot?: ReactNode;
  // Narrow windows (under 1024 px): the panel shows only while open, filling the container the
  // till lays over the screen; wide windows show it always, in the till's column.
  open: boolean;
  onClose(): void;
}

export function CartPanel({
  cart,
  totals,
  reference,
  currencyName,
  onChangeQuantity,
  onDiscountIds,
  onTaxIds,
  onSaveDraft,
  onCheckout,
  checkoutDisabled,
  customerSlot,
  open,
  onClose,
}: CartPanelProps) {
  const money = (amount: number) => formatMoney(amount, currencyName);
  const shopKnown = reference.shops.some((shop) => shop.id === cart.shopId);
  const canCheckout = !checkoutDisabled && cart.items.length > 0 && shopKnown;

  return (
    <section
      aria-label="Panier"
      className={(open ? 'flex' : 'hidden lg:flex') + ' min-h-0 flex-1 flex-col bg-white'}
    >
      <header className="flex items-center justify-between gap-2 border-b border-slate-200 px-4 py-3">
        <h2 className="text-base font-semibold text-slate-900">Contenu de la commande</h2>
        <button
          type="button"
          aria-label="Fermer le panier"
          title="Fermer le panier"
          className="flex h-11 w-11 items-center justify-center rounded-lg text-xl text-slate-600 hover:bg-slate-100 lg:hidden"
          onClick={onClose}
        >
          ×
        </button>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
        {customerSlot && <div className="mb-3">{customerSlot}</div>}
        {cart.items.length === 0 ? (
          <p className="py-8 text-center text-sm text-slate-500">
            Votre panier est vide. Ajoutez un produit.
          </p>
        ) : (
          <>
            <ul aria-label="Lignes du panier" className="flex flex-col divide-y divide-slate-100">
              {cart.items.map((line) => (
                <CartLineRow
                  key={line.id}
                  line={line}
                  amount={money(line.price * line.quantity)}
                  onStep={(step) => onChangeQuantity(line.id, step)}
                />
              ))}
            </ul>
            <button
              type="button"
              className="mt-3 min-h-11 w-full rounded-lg border border-slate-300 text-sm font-medium text-slate-700 hover:bg-slate-50"
              onClick={onSaveDraft}
            >
              Enregistrer comme brouillon
            </button>
          </>
        )}
      </div>

      {/* Pinned under the lines so the total is always in view. */}
      <footer className="flex flex-col gap-3 border-t border-slate-200 px-4 py-3">
        <DiscountPicker
          discounts={reference.discounts}
          shopId={cart.shopId}
          chosenIds={cart.discountIds}
          currencyName={currencyName}
          onChange={onDiscountIds}
        />
        <TaxPicker
          taxes={reference.taxes}
          chosenIds={cart.taxIds}
          currencyName={currencyName}
          onChange={onTaxIds}
        />
        <dl className="grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 text-sm">
          <dt className="text-slate-600">Sous-total</dt>
          <dd className="text-right">{money(totals.subtotal)}</dd>
          {totals.discountTotal !== 0 && (
            <>
              <dt className="text-slate-600">Remises</dt>
              <dd className="text-right">{`-${money(totals.discountTotal)}`}</dd>
            </>
          )}
          {totals.taxTotal !== 0 && (
            <>
              <dt className="text-slate-600">Taxes</dt>
              <dd className="text-right">{money(totals.taxTotal)}</dd>
            </>
          )}
          <dt className="text-lg font-semibold text-slate-900">Total</dt>
          <dd className="text-right text-lg font-semibold text-slate-900">{money(totals.total)}</dd>
        </dl>
        <Button variant="primary" size="lg" disabled={!canCheckout} onClick={onCheckout}>
          Encaisser
        </Button>
      </footer>
    </section>
  );
}

function CartLineRow({
  line,
  amount,
  onStep,
}: {
  line: CartLine;
  amount: string;
  onStep(step: 1 | -1): void;
}) {
  const [imageFailed, setImageFailed] = useState(false);
  const booked = (line.professionals ?? []).map(professionalLabel).join(', ');
  const last = line.quantity === 1;
  return (
    <li className="flex items-center gap-3 py-2">
      <div className="relative flex h-12 w-12 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-slate-100 text-sm font-semibold text-slate-500">
        <span aria-hidden="true">{initials(line.productTitle)}</span>
        {line.imageSrc && !imageFailed && (
          <img
            src={line.imageSrc}
            alt=""
            loading="lazy"
            className="absolute inset-0 h-full w-full object-cover"
            onError={() => setImageFailed(true)}
          />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-slate-900" title={line.title}>
          {line.title}
        </p>
        {booked && <p className="truncate text-xs text-slate-500">{booked}</p>}
        <p className="text-sm text-slate-700">{amount}</p>
      </div>
      <div className="flex items-center gap-1">
        <button
          type="button"
          aria-label={`${last ? 'Supprimer' : 'Diminuer'} ${line.title}`}
          title={`${last ? 'Supprimer' : 'Diminuer'} ${line.title}`}
          className={
            'flex h-11 w-11 items-center justify-center rounded-lg border border-slate-200 hover:bg-slate-50 ' +
            (last ? 'text-red-600' : 'text-slate-700')
          }
          onClick={() => onStep(-1)}
        >
          <StepIcon kind={last ? 'bin' : 'minus'} />
        </button>
        <span className="w-8 text-center text-sm font-semibold tabular-nums">{line.quantity}</span>
        <button
          type="button"
          aria-label={`Augmenter ${line.title}`}
          title={`Augmenter ${line.title}`}
          className="flex h-11 w-11 items-center justify-center rounded-lg border border-slate-200 text-slate-700 hover:bg-slate-50"
          onClick={() => onStep(1)}
        >
          <StepIcon kind="plus" />
        </button>
      </div>
    </li>
  );
}

const STEP_PATHS = {
  minus: 'M5 12h14',
  plus: 'M12 5v14M5 12h14',
  bin: 'M3 6h18M8 6V4h8v2M6 6l1 14h10l1-14M10 11v6M14 11v6',
};

function StepIcon({ kind }: { kind: keyof typeof STEP_PATHS }) {
  return (
    <svg
      width={20}
      height={20}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={STEP_PATHS[kind]} />
    </svg>
  );
}

// Narrow windows: the floating button that opens the panel, with the number of units and the
// total.
export function CartOpenButton({
  cart,
  totals,
  currencyName,
  onOpen,
}: {
  cart: Cart;
  totals: CartTotals;
  currencyName: string;
  onOpen(): void;
}) {
  const units = cart.items.reduce((sum, line) => sum + line.quantity, 0);
  return (
    <button
      type="button"
      disabled={cart.items.length === 0}
      className="fixed right-4 bottom-4 z-30 flex min-h-14 items-center gap-3 rounded-full bg-orange-500 px-5 font-semibold text-white shadow-lg hover:bg-orange-600 disabled:cursor-not-allowed disabled:bg-slate-400 lg:hidden"
      onClick={onOpen}
    >
      <span>{`Voir le panier (${units})`}</span>
      <span className="rounded-full bg-white/20 px-2 py-0.5 text-sm">
        {formatMoney(totals.total, currencyName)}
      </span>
    </button>
  );
}
