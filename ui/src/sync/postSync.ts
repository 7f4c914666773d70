import type { QueryClient } from '@tanstack/react-query';
import { invalidateTables } from '../data';

// Brings the product images on disk in step with the catalogue after a sync; answers whether
// it had images to fetch.
export type ProductMediaPass = () => Promise<boolean>;

// Hook point for the product media pass: until it exists, a sync has no images to fetch.
export const noProductMediaPass: ProductMediaPass = () => Promise.resolve(false);

// Local tables a push rewrites besides the synced entities: a customer created here takes the
// platform's id in the saved drafts too.
const REWRITTEN_BY_PUSH = ['pos_drafts'];

// After every successful tick: the screens read the synced tables again, and the media pass
// runs in the background, so the status turns idle without waiting for image downloads; the
// images are read again when it fetched any.
export function createPostSyncHook(
  queryClient: QueryClient,
  runProductMediaPass: ProductMediaPass = noProductMediaPass,
): (entities: readonly string[]) => void {
  return (entities) => {
    void invalidateTables(queryClient, [...entities, ...REWRITTEN_BY_PUSH]);
    runProductMediaPass().then(
      (changed) => {
        if (changed) void invalidateTables(queryClient, ['media_cache']);
      },
      (e: unknown) => console.error('[sync] product media cache failed', e),
    );
  };
}
