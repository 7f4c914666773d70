import type { QueryClient, QueryKey } from '@tanstack/react-query';

// Query keys of the screens' reads of the local store. A read of one table starts with that
// table's name; a read that joins several tables (the till's reference data) names them all.
// Whatever changes rows — a sync, a sale, the media pass, a draft save — invalidates the tables
// it wrote, and every read of one of them, on whatever screen, runs again.
export const queryKeys = {
  entity: (entity: string) => [entity] as const,
  list: (entity: string, params: Readonly<Record<string, unknown>> = {}) =>
    [entity, 'list', params] as const,
  record: (entity: string, id: string) => [entity, 'record', id] as const,
  joined: (
    name: string,
    tables: readonly string[],
    params: Readonly<Record<string, unknown>> = {},
  ) => ['joined', name, tables, params] as const,
};

function readsAny(key: QueryKey, tables: readonly string[]): boolean {
  if (key[0] === 'joined') {
    const read = key[2];
    return Array.isArray(read) && read.some((t) => tables.includes(t as string));
  }
  return typeof key[0] === 'string' && tables.includes(key[0]);
}

// Active reads run again at once (an answer already on its way is dropped for the new one);
// inactive ones run when next shown.
export function invalidateTables(client: QueryClient, tables: readonly string[]): Promise<void> {
  return client.invalidateQueries({ predicate: (query) => readsAny(query.queryKey, tables) });
}

// The store changes only through this UI and the sync, both of which invalidate: a read never
// goes stale by age or focus. A failed read is shown, not retried behind the screen's back; a
// read nobody shows is dropped, so that a screen opened again reads afresh.
export const localRead = {
  staleTime: Infinity,
  gcTime: 0,
  retry: false,
  refetchOnWindowFocus: false,
} as const;
