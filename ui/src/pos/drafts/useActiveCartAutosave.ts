import { useEffect } from 'react';
import type { LocalDatabase } from '../../data/localDatabase';
import type { Cart } from '../types';
import { saveActiveCart } from './draftStore';

export const AUTOSAVE_DELAY_MS = 150;

// Saves the cart as its shop's active cart once it has stopped changing for a moment. A failed
// save is only logged: the cashier keeps selling from the cart in memory.
//
// `taken` names a cart that a draft write is moving out of the till right now: its save waits
// until the write is over, and never happens when the write succeeds, since the write stores the
// shop's active cart itself. Saved late, the old cart would put its goods back into its shop
// beside the draft that holds them. It must keep its identity across renders.
export function useActiveCartAutosave(
  db: LocalDatabase | null,
  companyId: string | null,
  cart: Cart,
  taken: (cart: Cart) => boolean = () => false,
): void {
  useEffect(() => {
    if (!db || !companyId || !cart.shopId) return;
    let timer: ReturnType<typeof setTimeout>;
    const attempt = () => {
      if (taken(cart)) {
        timer = setTimeout(attempt, AUTOSAVE_DELAY_MS);
        return;
      }
      saveActiveCart(db, companyId, cart).catch((error: unknown) => {
        console.error('[pos] active cart persistence failed', error);
      });
    };
    timer = setTimeout(attempt, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [db, companyId, cart, taken]);
}
