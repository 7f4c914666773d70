import { useEffect, useRef, useState } from 'react';
import type { Shop } from '../types';
import { filterShops, SHOP_SEARCH_THRESHOLD } from './shopChoice';

interface ShopPickerProps {
  shops: Shop[];
  shopId: string;
  // A cart stays in its shop: the picker is locked while the cart has lines.
  disabled: boolean;
  onChoose(shopId: string): void;
}

export function ShopPicker({ shops, shopId, disabled, onChoose }: ShopPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (e: Event) => {
      if (
        e instanceof KeyboardEvent ? e.key === 'Escape' : !root.current?.contains(e.target as Node)
      )
        setOpen(false);
    };
    document.addEventListener('mousedown', close);
    document.addEventListener('keydown', close);
    return () => {
      document.removeEventListener('mousedown', close);
      document.removeEventListener('keydown', close);
    };
  }, [open]);

  if (shops.length === 0)
    return <span className="text-sm text-slate-500">Aucune boutique synchronisée</span>;

  const current = shops.find((s) => s.id === shopId);
  const listed = filterShops(shops, query);
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-label="Choisir une boutique"
        title="Choisir une boutique"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => {
          setQuery('');
          setOpen((o) => !o);
        }}
        className="flex max-w-56 items-center gap-2 rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-800 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-60"
      >
        <span className="truncate">{current?.name ?? 'Boutique'}</span>
        <span aria-hidden="true" className="text-slate-400">
          ▾
        </span>
      </button>
      {open && (
        <div className="absolute left-0 top-full z-30 mt-1 w-72 rounded-lg border border-slate-200 bg-white p-1 shadow-lg">
          {shops.length > SHOP_SEARCH_THRESHOLD && (
            <input
              autoFocus
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Rechercher une boutique"
              aria-label="Rechercher une boutique"
              className="mb-1 w-full rounded-md border border-slate-200 px-2 py-1 text-sm outline-none focus:border-sky-400"
            />
          )}
          <ul role="listbox" aria-label="Boutiques" className="max-h-72 overflow-y-auto">
            {listed.map((shop) => (
              <li key={shop.id} role="option" aria-selected={shop.id === shopId}>
                <button
                  type="button"
                  onClick={() => {
                    setOpen(false);
                    if (shop.id !== shopId) onChoose(shop.id);
                  }}
                  className={`flex w-full items-center justify-between gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-slate-100 ${shop.id === shopId ? 'font-semibold text-sky-700' : 'text-slate-800'}`}
                >
                  <span className="truncate">{shop.name}</span>
                  <span className="shrink-0 text-xs text-slate-500">{shop.currencyName}</span>
                </button>
              </li>
            ))}
          </ul>
          {listed.length === 0 && (
            <p className="px-2 py-1.5 text-sm text-slate-500">Aucune boutique trouvée</p>
          )}
        </div>
      )}
    </div>
  );
}
