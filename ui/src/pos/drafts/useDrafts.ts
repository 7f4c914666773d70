import { useCallback, useEffect, useRef } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { invalidateTables, localRead, queryKeys, type LocalDatabase } from '../../data';
import { newCart, type Cart } from '../types';
import { deleteDraft, listDrafts, restoreDraft, saveDraft, type SavedDraft } from './draftStore';
import { useActiveCartAutosave } from './useActiveCartAutosave';

export const DRAFT_SAVED_MESSAGE = 'Panier enregistré comme brouillon.';
export const DRAFT_SAVE_FAILED_MESSAGE = "Le panier n'a pas pu être enregistré comme brouillon.";
export const DRAFT_RESTORE_FAILED_MESSAGE = "Le brouillon n'a pas pu être repris.";

export interface UseDraftsOptions {
  db: LocalDatabase | null;
  companyId: string | null;
  cart: Cart;
  setCart(cart: Cart): void;
  showMessage(text: string): void;
  // Called with the restored cart once it is the cart: the till follows its shop and, on narrow
  // windows, opens the cart panel.
  onRestored?(cart: Cart): void;
}

// The till's draft flows (save the cart as a draft, restore one, delete one, and the list) and
// the autosave of its active cart, which must stand aside while a draft write moves the cart.
export function useDrafts({
  db,
  companyId,
  cart,
  setCart,
  showMessage,
  onRestored,
}: UseDraftsOptions) {
  // One write at a time: a second click while a batch is in flight would act on a stale cart.
  const busy = useRef(false);
  // Carts a draft write has taken off the till (kept there when it fails).
  const taken = useRef(new WeakSet<Cart>());
  const isTaken = useCallback((c: Cart) => taken.current.has(c), []);
  useActiveCartAutosave(db, companyId, cart, isTaken);

  // Listed again after this hook's own writes and after a sync (whose push may rewrite them).
  const queryClient = useQueryClient();
  const reload = useCallback(
    () => void invalidateTables(queryClient, ['pos_drafts']),
    [queryClient],
  );
  const listed = useQuery({
    ...localRead,
    queryKey: queryKeys.list('pos_drafts', { companyId }),
    queryFn: () => listDrafts(db!, companyId!),
    enabled: !!db && !!companyId,
  });
  useEffect(() => {
    if (listed.error) console.error('[pos] draft list failed', listed.error);
  }, [listed.error]);

  // Drafts listed for another company never show, even before the next list arrives.
  const drafts: SavedDraft[] = (companyId && listed.data) || [];

  // `moving` is the cart on the till when the write stores its shop's active cart itself.
  const run = useCallback(
    async (work: () => Promise<void>, failure: string | null, log: string, moving?: Cart) => {
      if (busy.current) return;
      busy.current = true;
      if (moving) taken.current.add(moving);
      try {
        await work();
      } catch (error) {
        if (moving) taken.current.delete(moving);
        console.error(log, error);
        if (failure) showMessage(failure);
      } finally {
        busy.current = false;
      }
      reload();
    },
    [reload, showMessage],
  );

  const saveCurrent = useCallback(async () => {
    if (!db || !companyId || !cart.shopId || cart.items.length === 0) return;
    await run(
      async () => {
        await saveDraft(db, companyId, cart);
        setCart(newCart(cart.shopId));
        showMessage(DRAFT_SAVED_MESSAGE);
      },
      DRAFT_SAVE_FAILED_MESSAGE,
      '[pos] draft save failed',
      cart,
    );
  }, [db, companyId, cart, setCart, showMessage, run]);

  const restore = useCallback(
    async (draft: SavedDraft) => {
      if (!db || !companyId) return;
      await run(
        async () => {
          const restored = await restoreDraft(db, companyId, cart, draft);
          setCart(restored.cart);
          onRestored?.(restored.cart);
        },
        DRAFT_RESTORE_FAILED_MESSAGE,
        '[pos] draft restore failed',
        cart,
      );
    },
    [db, companyId, cart, setCart, onRestored, run],
  );

  const remove = useCallback(
    async (draft: SavedDraft) => {
      if (!db) return;
      await run(() => deleteDraft(db, draft.id), null, '[pos] draft delete failed');
    },
    [db, run],
  );

  return { drafts, reload, saveCurrent, restore, remove };
}
