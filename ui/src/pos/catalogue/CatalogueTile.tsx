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
        large ? 'min-h-0 w-full flex-1 text-3xl' : 'h-16 w-16 text-lg'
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
      className={`relative flex h-full w-full gap-3 overflow-hidden rounded-xl border bg-white p-2 text-left shadow-sm focus:ring-4 focus:ring-orange-300 focus:outline-none enabled:hover:border-orange-400 disabled:cursor-not-allowed disabled:opacity-60 ${
        large ? 'flex-col' : 'flex-row items-center'
      } ${state.outOfStock ? 'border-red-300' : 'border-slate-200'}`}
    >
      {image}
      {/* Each part keeps to its lines, so the tile's fixed height always holds them: the title
          on two lines at most, the price on one, the badges on one. The grid's columns leave
          room for the price (see columnsFor). */}
      <span
        className={`flex flex-col gap-0.5 ${large ? 'w-full shrink-0' : 'min-w-0 flex-1'} ${state.quantityBadge !== null ? 'pr-7' : ''}`}
      >
        <span className="line-clamp-2 text-[15px] leading-5 font-medium break-words text-slate-900">
          {view.title}
        </span>
        <span className="truncate text-base leading-6 font-semibold whitespace-nowrap text-slate-800">
          {price}
        </span>
        {(state.outOfStock || state.lowStockBadge) && (
          <span className="flex gap-1 overflow-hidden">
            {state.outOfStock && (
              <span className="shrink-0 rounded bg-red-600 px-1.5 text-xs leading-5 font-semibold whitespace-nowrap text-white">
                Rupture
              </span>
            )}
            {state.lowStockBadge && (
              <span className="truncate rounded bg-orange-500 px-1.5 text-xs leading-5 font-semibold whitespace-nowrap text-white">
                {state.lowStockBadge}
              </span>
            )}
          </span>
        )}
      </span>
      {state.quantityBadge !== null && (
        <span className="absolute top-1 right-1 flex h-6 min-w-6 items-center justify-center rounded-full bg-orange-500 px-2 text-sm font-bold text-white">
          {state.quantityBadge}
        </span>
      )}
    </button>
  );
}
