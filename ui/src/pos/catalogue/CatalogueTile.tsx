import { useState } from 'react';
import { formatMoney } from '../money';
import { initials, tileState } from './rules';

export interface TileView {
  title: string;
  productTitle: string;
  imageSrc: string | null;
  price: number;
  fromPrice: boolean;
  followStock: boolean;
  stockQuantity: number | null;
}

interface Props {
  view: TileView;
  inCart: number;
  allowNegativeStock: boolean;
  currencyName: string;
  large: boolean;
  index?: number;
  onChoose(): void;
}

// Large type and targets: the till is read and touched at arm's length.
export function CatalogueTile({
  view,
  inCart,
  allowNegativeStock,
  currencyName,
  large,
  index,
  onChoose,
}: Props) {
  const state = tileState(view, view.title, inCart, allowNegativeStock);
  const [broken, setBroken] = useState(false);
  const price = `${view.fromPrice ? 'Dès ' : ''}${formatMoney(view.price, currencyName)}`;
  const image = (
    <div
      className={`relative flex shrink-0 items-center justify-center overflow-hidden rounded-lg bg-slate-200 font-semibold text-slate-500 ${
        large ? 'aspect-square w-full text-3xl' : 'h-16 w-16 text-lg'
      }`}
    >
      <span aria-hidden="true">{initials(view.productTitle)}</span>
      {view.imageSrc && !broken && (
        <img
          src={view.imageSrc}
          alt=""
          loading="lazy"
          onError={() => setBroken(true)}
          className="absolute inset-0 h-full w-full object-cover"
        />
      )}
    </div>
  );
  return (
    <button
      type="button"
      data-tile-index={index}
      title={state.tooltip}
      disabled={state.disabled}
      onClick={onChoose}
      className={`relative flex h-full w-full gap-3 rounded-xl border bg-white p-2 text-left shadow-sm focus:ring-4 focus:ring-orange-300 focus:outline-none enabled:hover:border-orange-400 disabled:cursor-not-allowed disabled:opacity-60 ${
        large ? 'flex-col' : 'flex-row items-center'
      } ${state.outOfStock ? 'border-red-300' : 'border-slate-200'}`}
    >
      {image}
      <span className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="line-clamp-2 text-base leading-tight font-medium text-slate-900">
          {view.title}
        </span>
        <span className="text-lg font-semibold text-slate-800">{price}</span>
        <span className="flex flex-wrap gap-1">
          {state.outOfStock && (
            <span className="rounded bg-red-600 px-1.5 text-sm font-semibold text-white">
              Rupture
            </span>
          )}
          {state.lowStockBadge && (
            <span className="rounded bg-orange-500 px-1.5 text-sm font-semibold text-white">
              {state.lowStockBadge}
            </span>
          )}
        </span>
      </span>
      {state.quantityBadge !== null && (
        <span className="absolute top-1 right-1 flex h-7 min-w-7 items-center justify-center rounded-full bg-orange-500 px-2 text-sm font-bold text-white">
          {state.quantityBadge}
        </span>
      )}
    </button>
  );
}
