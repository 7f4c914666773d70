import { QueryClient } from '@tanstack/react-query';

// Local data changes only through this UI and the sync, which invalidates by key after each
// run; refetching on focus or by age would only re-read the same rows.
export function createAppQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: { queries: { staleTime: Infinity, refetchOnWindowFocus: false } },
  });
}
