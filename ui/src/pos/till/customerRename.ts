import type { Cart, CartCustomer, ReferenceData } from '../types';

// The push gives a customer created at this till the platform's id and rewrites the stored
// carts, not the cart on screen. After a sync, the cart on screen names a customer the reloaded
// list no longer has while the stored cart of its shop names one it has: that is the same
// customer under its new id.
export function renamedCustomer(
  shown: Cart,
  stored: Cart | null,
  reference: ReferenceData,
): { from: string; to: CartCustomer } | null {
  const from = shown.customer?.id;
  const to = stored?.customer;
  if (!from || !to || to.id === from || stored.shopId !== shown.shopId) return null;
  const known = new Set(reference.customers.map((c) => c.id));
  return !known.has(from) && known.has(to.id) ? { from, to } : null;
}
