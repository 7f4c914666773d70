import { useEffect, useRef } from 'react';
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
  // The cart whose save is still due, with its company.
  const due = useRef<{ cart: Cart; companyId: string } | null>(null);

  useEffect(() => {
    const save = (c: Cart, company: string) => {
      saveActiveCart(db!, company, c).catch((error: unknown) => {
        console.error('[pos] active cart persistence failed', error);
      });
    };
    // The till moved to another shop before the last cart of the previous one was saved (its
    // last line just removed, say): that shop keeps what it showed last.
    const left = due.current;
    due.current = null;
    if (db && left && left.cart.shopId !== cart.shopId && !taken(left.cart))
      save(left.cart, left.companyId);

    if (!db || !companyId || !cart.shopId) return;
    due.current = { cart, companyId };
    let timer: ReturnType<typeof setTimeout>;
    const attempt = () => {
      if (taken(cart)) {
        timer = setTimeout(attempt, AUTOSAVE_DELAY_MS);
        return;
      }
      due.current = null;
      save(cart, companyId);
    };
    timer = setTimeout(attempt, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [db, companyId, cart, taken]);
}
