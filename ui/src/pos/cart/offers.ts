import type { Discount, Tax } from '../types';
import { formatMoney } from '../money';
import { isPercent } from './totals';

// One row of a discount or tax picker.
export interface OfferEntry {
  id: string;
  title: string;
  subtitle: string;
  searchText: string;
}

// A discount with no shop is offered everywhere.
export function offeredDiscounts(discounts: Discount[], shopId: string): Discount[] {
  return discounts.filter((d) => d.shopIds.length === 0 || d.shopIds.includes(shopId));
}

export function discountEntry(discount: Discount, currencyName: string): OfferEntry {
  const valueLabel = isPercent(discount.type)
    ? `${discount.value}%`
    : formatMoney(discount.value, currencyName);
  return {
    id: discount.id,
    title: discount.title,
    subtitle: [discount.code ?? '', valueLabel].filter((part) => part !== '').join(' · '),
    searchText: [discount.title, discount.code ?? '', discount.type ?? '', discount.value].join(
      ' ',
    ),
  };
}

export function taxEntry(tax: Tax, currencyName: string): OfferEntry {
  const amountLabel =
    tax.fixedAmount !== null ? formatMoney(tax.fixedAmount, currencyName) : `${tax.rate ?? 0}%`;
  return {
    id: tax.id,
    title: tax.name,
    subtitle: tax.isWithholding ? `${amountLabel} · Retenue` : amountLabel,
    searchText: [tax.name, tax.rate ?? '', tax.fixedAmount ?? '', amountLabel].join(' '),
  };
}

export function matchesSearch(entry: OfferEntry, search: string): boolean {
  return entry.searchText.toLowerCase().includes(search.trim().toLowerCase());
}

// At most one discount: choosing another replaces it, choosing the chosen one clears it.
export function toggleDiscount(chosen: string[], id: string): string[] {
  return chosen.includes(id) ? [] : [id];
}

export function toggleTax(chosen: string[], id: string): string[] {
  return chosen.includes(id) ? chosen.filter((t) => t !== id) : [...chosen, id];
}
