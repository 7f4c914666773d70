import { useState } from 'react';
import type { Discount, Tax } from '../types';
import { Button, DialogFrame } from '../../lib/ui';
import {
  discountEntry,
  matchesSearch,
  offeredDiscounts,
  taxEntry,
  toggleDiscount,
  toggleTax,
  type OfferEntry,
} from './offers';

interface PickerTexts {
  title: string;
  description: string;
  addLabel: string;
  emptyText: string;
}

const DISCOUNT_TEXTS: PickerTexts = {
  title: 'Remises',
  description: 'Sélectionnez une remise active et publiée pour cette boutique.',
  addLabel: 'Ajouter une remise',
  emptyText: 'Aucune remise disponible pour cette boutique.',
};

const TAX_TEXTS: PickerTexts = {
  title: 'Taxes',
  description: 'Sélectionnez les taxes à appliquer à cette commande.',
  addLabel: 'Ajouter une taxe',
  emptyText: 'Aucune taxe active disponible.',
};

// One control: the chosen entries as chips, and a button opening the searchable list.
function OfferPicker({
  texts,
  entries,
  chosen,
  onToggle,
}: {
  texts: PickerTexts;
  // What the dialog offers.
  entries: OfferEntry[];
  // The chosen entries still known to the reference data, in the order chosen.
  chosen: OfferEntry[];
  onToggle(id: string): void;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const close = () => {
    setOpen(false);
    setSearch('');
  };
  const shown = entries.filter((entry) => matchesSearch(entry, search));
  const chosenIds = new Set(chosen.map((entry) => entry.id));

  return (
    <div className="flex flex-col gap-1.5">
      {chosen.length > 0 && (
        <ul className="flex flex-wrap gap-1.5">
          {chosen.map((entry) => (
            <li
              key={entry.id}
              className="flex items-center gap-1 rounded-full bg-orange-50 py-0.5 pr-1 pl-3 text-sm text-orange-900"
            >
              <span className="font-medium">{entry.title}</span>
              {entry.subtitle && <span className="text-orange-700">{entry.subtitle}</span>}
              <button
                type="button"
                aria-label={`Retirer ${entry.title}`}
                title={`Retirer ${entry.title}`}
                className="ml-1 flex h-9 w-9 items-center justify-center rounded-full hover:bg-orange-100"
                onClick={() => onToggle(entry.id)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        className="min-h-10 rounded-lg border border-dashed border-slate-300 px-3 text-left text-sm text-slate-700 hover:bg-slate-50"
        onClick={() => setOpen(true)}
      >
        {chosen.length === 0 ? texts.addLabel : `Modifier — ${texts.title}`}
      </button>
      <DialogFrame
        open={open}
        onClose={close}
        title={texts.title}
        description={texts.description}
        footer={
          <Button variant="primary" onClick={close}>
            Terminer
          </Button>
        }
      >
        <div className="flex flex-col gap-2">
          <input
            type="search"
            aria-label="Rechercher par nom, code ou montant"
            placeholder="Rechercher par nom, code ou montant"
            className="min-h-10 rounded-lg border border-slate-300 px-3"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          {shown.length === 0 && <p className="text-sm text-slate-600">{texts.emptyText}</p>}
          {shown.map((entry) => (
            <label
              key={entry.id}
              className="flex min-h-12 cursor-pointer items-center gap-3 rounded-lg border border-slate-200 px-3 hover:bg-slate-50"
            >
              <input
                type="checkbox"
                checked={chosenIds.has(entry.id)}
                onChange={() => onToggle(entry.id)}
              />
              <span className="flex flex-col">
                <span className="text-slate-900">{entry.title}</span>
                {entry.subtitle && <span className="text-xs text-slate-500">{entry.subtitle}</span>}
              </span>
            </label>
          ))}
        </div>
      </DialogFrame>
    </div>
  );
}

function chosenEntries(ids: string[], all: OfferEntry[]): OfferEntry[] {
  return ids.flatMap((id) => all.filter((entry) => entry.id === id));
}

export function DiscountPicker({
  discounts,
  shopId,
  chosenIds,
  currencyName,
  onChange,
}: {
  discounts: Discount[];
  shopId: string;
  chosenIds: string[];
  currencyName: string;
  onChange(ids: string[]): void;
}) {
  const all = discounts.map((d) => discountEntry(d, currencyName));
  const offered = new Set(offeredDiscounts(discounts, shopId).map((d) => d.id));
  return (
    <OfferPicker
      texts={DISCOUNT_TEXTS}
      entries={all.filter((entry) => offered.has(entry.id))}
      chosen={chosenEntries(chosenIds, all)}
      onToggle={(id) => onChange(toggleDiscount(chosenIds, id))}
    />
  );
}

export function TaxPicker({
  taxes,
  chosenIds,
  currencyName,
  onChange,
}: {
  taxes: Tax[];
  chosenIds: string[];
  currencyName: string;
  onChange(ids: string[]): void;
}) {
  const all = taxes.map((t) => taxEntry(t, currencyName));
  return (
    <OfferPicker
      texts={TAX_TEXTS}
      entries={all}
      chosen={chosenEntries(chosenIds, all)}
      onToggle={(id) => onChange(toggleTax(chosenIds, id))}
    />
  );
}
