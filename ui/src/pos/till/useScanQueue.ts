import { useCallback, useEffect, useRef, type RefObject } from 'react';
import type { LocalDatabase } from '../../data';
import { errorText } from '../../lib/bridge';
import { findByBarcode } from '../catalogue';
import type { AddSource, Cart, CatalogueItem } from '../types';

interface ScanQueueOptions {
  db: LocalDatabase | null;
  // Set once the shop's cart is on screen.
  started: boolean;
  cartRef: RefObject<Cart>;
  // The till's add, which answers 'added' when the line went in at once.
  add: (item: CatalogueItem, source: AddSource) => string;
  show: (message: string) => void;
}

// A scan finds its product in the shop of the cart on screen. A scan made while the till opens
// waits for the shop's cart: added earlier, its line would be lost or land in a cart of no shop.
export function useScanQueue({ db, started, cartRef, add, show }: ScanQueueOptions) {
  const addRef = useRef(add);
  const startedRef = useRef(started);
  useEffect(() => {
    addRef.current = add;
    startedRef.current = started;
  });
  const waiting = useRef<string[]>([]);

  const handleScan = useCallback(
    async (code: string) => {
      if (!db || !startedRef.current) {
        waiting.current.push(code);
        return;
      }
      try {
        const item = await findByBarcode(db, code, cartRef.current.shopId);
        if (!item) {
          show(`Aucun produit trouvé pour le code ${code}.`);
          return;
        }
        // A refusal is already on the message bar, and a dialog has yet to add anything.
        if (addRef.current(item, 'barcode') === 'added') show(`${item.title} ajouté au panier.`);
      } catch (e) {
        show(errorText(e));
      }
    },
    [db, cartRef, show],
  );

  useEffect(() => {
    if (!started) return;
    void (async () => {
      for (const code of waiting.current.splice(0)) await handleScan(code);
    })();
  }, [started, handleScan]);

  return handleScan;
}
