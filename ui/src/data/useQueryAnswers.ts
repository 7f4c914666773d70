import { useEffect, useEffectEvent } from 'react';
import { hashKey, isCancelledError, useQueryClient, type QueryKey } from '@tanstack/react-query';

export interface QueryAnswerHandlers<T> {
  onData?(data: T): void;
  onError?(error: unknown): void;
}

// Calls the handlers with each answer to a read of this key, as it lands in the cache: once per
// read, for the current key only (an answer to a key the screen has left is not its business).
// For the work a screen does when its data arrives, which a render cannot do.
export function useQueryAnswers<T>(queryKey: QueryKey, handlers: QueryAnswerHandlers<T>): void {
  const client = useQueryClient();
  const hash = hashKey(queryKey);
  const onData = useEffectEvent((data: T) => handlers.onData?.(data));
  const onError = useEffectEvent((error: unknown) => handlers.onError?.(error));
  useEffect(
    () =>
      client.getQueryCache().subscribe((event) => {
        if (event.type !== 'updated' || event.query.queryHash !== hash) return;
        if (event.action.type === 'success') onData(event.action.data as T);
        else if (event.action.type === 'error' && !isCancelledError(event.action.error)) {
          onError(event.action.error);
        }
      }),
    [client, hash],
  );
}
