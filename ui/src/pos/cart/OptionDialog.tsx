import { useState } from 'react';
import type { CatalogueItem } from '../types';
import { Button, DialogFrame } from '../../lib/ui';
import type { LineCandidate } from './lines';
import { formatMoney } from '../money';
import {
  chooseOption,
  configuredLine,
  configuredUnitPrice,
  groupLimit,
  isChoiceValid,
  selectedOptions,
  type OptionChoices,
} from './options';

export interface OptionDialogProps {
  // The product being configured; null keeps the dialog closed.
  item: CatalogueItem | null;
  currencyName: string;
  onConfirm(line: LineCandidate): void;
  onCancel(): void;
}

export function OptionDialog({ item, currencyName, onConfirm, onCancel }: OptionDialogProps) {
  return (
    <DialogFrame
      open={item !== null}
      onClose={onCancel}
      title={item?.title ?? ''}
      description="Composez le produit : choisissez les options de chaque groupe."
    >
      {/* Keyed by the item: another product opens with no choice made. */}
      {item && (
        <OptionChoicesForm
          key={item.id}
          item={item}
          currencyName={currencyName}
          onConfirm={onConfirm}
          onCancel={onCancel}
        />
      )}
    </DialogFrame>
  );
}

function OptionChoicesForm({
  item,
  currencyName,
  onConfirm,
  onCancel,
}: {
  item: CatalogueItem;
  currencyName: string;
  onConfirm(line: LineCandidate): void;
  onCancel(): void;
}) {
  const [choices, setChoices] = useState<OptionChoices>({});
  const selected = selectedOptions(item, choices);
  const unitPrice = configuredUnitPrice(item, selected);
  const valid = isChoiceValid(item, choices);

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(event) => {
        event.preventDefault();
        if (valid) onConfirm(configuredLine(item, selected));
      }}
    >
      {item.menus.map((group) => {
        const chosen = choices[group.id] ?? [];
        const radio = groupLimit(group) === 1;
        return (
          <fieldset key={group.id} className="flex flex-col gap-1">
            <legend className="mb-1 flex w-full items-baseline gap-1 font-medium text-slate-900">
              <span>{group.name}</span>
              {group.required && <span className="text-red-600">*</span>}
              {group.maxChoices > 1 && (
                <span className="ml-auto text-xs font-normal text-slate-500">
                  {`${chosen.length}/${group.maxChoices} choix`}
                </span>
              )}
            </legend>
            {group.options.map((option) => (
              <label
                key={option.id}
                className="flex min-h-11 cursor-pointer items-center gap-3 rounded-lg border border-slate-200 px-3 hover:bg-slate-50"
              >
                <input
                  type={radio ? 'radio' : 'checkbox'}
                  name={group.id}
                  checked={chosen.includes(option.id)}
                  onChange={() => setChoices((c) => chooseOption(c, group, option.id))}
                />
                <span className="flex-1">{option.name}</span>
                {option.priceAdjustment !== 0 && (
                  <span className="text-sm text-slate-600">
                    {(option.priceAdjustment > 0 ? '+' : '') +
                      formatMoney(option.priceAdjustment, currencyName)}
                  </span>
                )}
              </label>
            ))}
          </fieldset>
        );
      })}
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>Annuler</Button>
        <Button variant="primary" type="submit" disabled={!valid}>
          {`Ajouter — ${formatMoney(unitPrice, currencyName)}`}
        </Button>
      </div>
    </form>
  );
}
