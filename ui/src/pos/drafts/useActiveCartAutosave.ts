import { useEffect } from 'react';
import type { LocalDatabase } from '../../data/localDatabase';
import type { Cart } from '../types';
import { saveActiveCart } from './draftStore';

export const AUTOSAVE_DELAY_MS = 150;

// Saves the cart as its shop's active cart once it has stopped changing for a moment. A failed
// save is only logged: the cashier keeps selling from the cart in memory.
export function useActiveCartAutosave(
  db: LocalDatabase | null,
  companyId: string | null,
  cart: Cart,
): void {
  useEffect(() => {
    if (!db || !companyId || !cart.shopId) return;
    const timer = setTimeout(() => {
      saveActiveCart(db, companyId, cart).catch((error: unknown) => {
        console.error('[pos] active cart persistence failed', error);
      });
    }, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [db, companyId, cart]);
}
