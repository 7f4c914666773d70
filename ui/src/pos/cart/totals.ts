import type { Cart, CartTotals, Discount, ReferenceData } from '../types';

// Nothing is rounded here: amounts keep full precision and only the display rounds.
export function computeTotals(
  cart: Pick<Cart, 'items' | 'discountIds' | 'taxIds'>,
  reference: Pick<ReferenceData, 'discounts' | 'taxes'>,
): CartTotals {
  const subtotal = cart.items.reduce((sum, line) => sum + line.price * line.quantity, 0);

  let discountAmount = 0;
  for (const id of cart.discountIds) {
    // An id that left the reference data (after a sync) simply stops counting.
    const discount = reference.discounts.find((d) => d.id === id);
    if (!discount) continue;
    discountAmount += discountOn(discount, subtotal);
  }
  const base = Math.max(0, subtotal - discountAmount);

  let taxTotal = 0;
  for (const id of cart.taxIds) {
    const tax = reference.taxes.find((t) => t.id === id);
    if (!tax) continue;
    // A fixed amount is charged once per cart, whatever the number of lines; rates never
    // compound, each applies to the same base.
    const amount = tax.fixedAmount !== null ? tax.fixedAmount : (base * (tax.rate ?? 0)) / 100;
    taxTotal += tax.isWithholding ? -amount : amount;
  }

  return {
    subtotal,
    discountTotal: Math.min(subtotal, discountAmount),
    taxTotal,
    total: Math.max(0, base + taxTotal),
  };
}

// The one reading of a discount type, for the cart, the pickers, the payload and the receipt:
// the platform writes "percent", "percentage" or "PERCENT" alike.
export function isPercent(discountType: string | null): boolean {
  return (discountType ?? '').toLowerCase().includes('percent');
}

// A discount's amount on a subtotal, before it is capped at the subtotal.
export function discountOn(discount: Pick<Discount, 'type' | 'value'>, subtotal: number): number {
  return isPercent(discount.type) ? (subtotal * discount.value) / 100 : discount.value;
}

// What one discount takes off a sale, as the payload and the receipt state it: never more
// than the subtotal.
export function discountAmount(
  discount: Pick<Discount, 'type' | 'value'>,
  subtotal: number,
): number {
  return Math.min(subtotal, discountOn(discount, subtotal));
}
