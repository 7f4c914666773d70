import { useCallback, useState } from 'react';

export interface DeviceList<T> {
  items: T[];
  loading: boolean;
  loaded: boolean;
  message: string;
  refresh(): void;
}

export function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error ? e.message : fallback;
}

// A list fetched from the host. The form is mounted afresh at every opening, so a list never
// outlives one opening of the dialog.
export function useDeviceList<T>(
  fetch: () => Promise<T[]>,
  emptyMessage: string,
  failureMessage: string,
): DeviceList<T> {
  const [state, setState] = useState({
    items: [] as T[],
    loading: false,
    loaded: false,
    message: '',
  });
  const refresh = useCallback(() => {
    setState((s) => ({ ...s, loading: true, message: '' }));
    fetch().then(
      (items) =>
        setState({
          items,
          loading: false,
          loaded: true,
          message: items.length === 0 ? emptyMessage : '',
        }),
      (e: unknown) =>
        setState({
          items: [],
          loading: false,
          loaded: true,
          message: messageOf(e, failureMessage),
        }),
    );
  }, [fetch, emptyMessage, failureMessage]);
  return { ...state, refresh };
}
