import type { QueryClient } from '@tanstack/react-query';
import { queryKeys } from '../data';

// Brings the product images on disk in step with the catalogue after a sync.
export type ProductMediaPass = () => Promise<unknown>;

// Hook point for the product media pass: until it exists, a sync has no images to fetch.
export const noProductMediaPass: ProductMediaPass = () => Promise.resolve();

// After every successful tick: the screens read the synced entities again, and the media pass
// runs in the background, so the status turns idle without waiting for image downloads.
export function createPostSyncHook(
  queryClient: QueryClient,
  runProductMediaPass: ProductMediaPass = noProductMediaPass,
): (entities: readonly string[]) => void {
  return (entities) => {
    for (const entity of entities) {
      void queryClient.invalidateQueries({ queryKey: queryKeys.entity(entity) });
    }
    runProductMediaPass().then(
      () => queryClient.invalidateQueries({ queryKey: queryKeys.entity('products') }),
      (e: unknown) => console.error('[sync] product media cache failed', e),
    );
  };
}
