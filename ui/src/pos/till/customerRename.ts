import type { Cart, CartCustomer } from '../types';

// The push gives a customer created at this till the platform's id and rewrites the stored
// carts, not the cart on screen. After a sync, the cart on screen names a customer the reloaded
// list no longer has while the stored cart of its shop names one it has: that is the same
// customer under its new id. `known` holds which of the two ids the store has live now.
export function renamedCustomer(
  shown: Cart,
  stored: Cart | null,
  known: ReadonlySet<string>,
): { from: string; to: CartCustomer } | null {
  const from = shown.customer?.id;
  const to = stored?.customer;
  if (!from || !to || to.id === from || stored.shopId !== shown.shopId) return null;
  return !known.has(from) && known.has(to.id) ? { from, to } : null;
}
