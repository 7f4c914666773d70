import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { initializeDataLayer, type BootResult } from './boot';
import type { LocalDatabase } from './localDatabase';
import { StoreNotice } from './StoreNotice';

// 'unavailable': the store could not be opened (already logged); `failure` says why.
export type DataLayerStatus = 'loading' | 'ready' | 'unavailable';

export interface DataLayerState {
  status: DataLayerStatus;
  // The store opened at boot: screens, the sync and the media pass all use this handle.
  db: LocalDatabase | null;
  // Set when the local store was replaced at this start (see StoreNotice).
  notice?: string | null;
  failure?: string | null;
}

const DataLayerContext = createContext<DataLayerState>({ status: 'unavailable', db: null });

export function useDataLayer(): DataLayerState {
  return useContext(DataLayerContext);
}

interface DataLayerProviderProps {
  state: DataLayerState;
  queryClient: QueryClient;
  children: ReactNode;
}

// The plain form: provides a store that was opened elsewhere, with the query cache.
export function DataLayerProvider({ state, queryClient, children }: DataLayerProviderProps) {
  return (
    <DataLayerContext.Provider value={state}>
      <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
    </DataLayerContext.Provider>
  );
}

interface DesktopDataLayerProviderProps {
  queryClient: QueryClient;
  children: ReactNode;
  initialize?: () => Promise<BootResult>;
}

// The desktop form: runs the boot initialisation once and provides its result. Children render
// at once; a failed initialisation never stops the shell. A store replaced at start is told to
// the user above every screen.
export function DesktopDataLayerProvider({
  queryClient,
  children,
  initialize = initializeDataLayer,
}: DesktopDataLayerProviderProps) {
  const [state, setState] = useState<DataLayerState>({ status: 'loading', db: null });
  // Development's double-run of effects must not open and purge twice.
  const started = useRef<Promise<BootResult> | null>(null);

  useEffect(() => {
    let live = true;
    started.current ??= initialize();
    void started.current.then(({ db, notice, failure }) => {
      if (!live) return;
      setState(
        db ? { status: 'ready', db, notice } : { status: 'unavailable', db: null, notice, failure },
      );
    });
    return () => {
      live = false;
    };
  }, [initialize]);

  return (
    <DataLayerProvider state={state} queryClient={queryClient}>
      {children}
      {state.notice && <StoreNotice message={state.notice} />}
    </DataLayerProvider>
  );
}
