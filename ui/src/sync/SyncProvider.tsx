import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useDataLayer } from '../data';
import { companyIdOf, useSession, useSessionState } from '../session';
import { buildSyncEngine, type BuildSyncEngineOptions } from './buildSyncEngine';
import type { SyncEngine, SyncNowOptions } from './engine';
import { createOnlineState, type OnlineState } from './onlineState';
import type { SyncStatus } from './syncStatus';

export interface SyncContextValue {
  // Null while no engine runs (signed out, no company, or the build failed).
  status: SyncStatus | null;
  online: boolean;
  // Does nothing while no engine runs.
  syncNow: (options?: SyncNowOptions) => Promise<void>;
  // The network flag the engine and the indicator read.
  onlineState: OnlineState;
}

const SyncContext = createContext<SyncContextValue | null>(null);

const NO_SYNC: Omit<SyncContextValue, 'onlineState'> = {
  status: null,
  online: true,
  syncNow: () => Promise.resolve(),
};

// Outside a SyncProvider: no record, online, and a syncNow that does nothing.
export function useSync(): Omit<SyncContextValue, 'onlineState'> {
  return useContext(SyncContext) ?? NO_SYNC;
}

// For the root component, which starts the online monitor (starts are counted, so the
// provider's own start and the root's may overlap).
export function useOnlineState(): OnlineState {
  const value = useContext(SyncContext);
  if (!value) throw new Error('useOnlineState needs a SyncProvider above it');
  return value.onlineState;
}

interface SyncProviderProps {
  children: ReactNode;
  // The web view's flag unless given; followed for as long as the provider lives.
  onlineState?: OnlineState;
  build?: (options: BuildSyncEngineOptions) => Promise<SyncEngine>;
  runProductMediaPass?: BuildSyncEngineOptions['runProductMediaPass'];
}

// Runs one engine while a user with a company is signed in and the store is open, and a new one
// whenever the session, the company or the query cache changes. Needs the session, the store and
// the query cache above it.
export function SyncProvider({
  children,
  onlineState: givenOnlineState,
  build = buildSyncEngine,
  runProductMediaPass,
}: SyncProviderProps) {
  const session = useSession();
  const { status: sessionStatus, user } = useSessionState();
  const companyId = companyIdOf(user);
  const queryClient = useQueryClient();
  const { db } = useDataLayer();

  const [ownOnlineState] = useState(() => givenOnlineState ?? createOnlineState());
  const onlineState = givenOnlineState ?? ownOnlineState;
  useEffect(() => onlineState.start(), [onlineState]);
  const online = useSyncExternalStore(onlineState.subscribe, () => onlineState.online);

  const [status, setStatus] = useState<SyncStatus | null>(null);
  const engine = useRef<SyncEngine | null>(null);
  // Read when an engine is built, so that a new function at each render does not rebuild it.
  const builder = useRef({ build, runProductMediaPass });
  useEffect(() => {
    builder.current = { build, runProductMediaPass };
  }, [build, runProductMediaPass]);

  // Settles when the previous engine has been built and its last tick has ended.
  const retiring = useRef<Promise<unknown>>(Promise.resolve());

  useEffect(() => {
    if (sessionStatus !== 'authenticated' || !companyId || !db) return;
    let live = true;
    let shutdown: (() => void) | null = null;
    const { build, runProductMediaPass } = builder.current;
    // The previous engine goes quiet first: a page of the old company applied after the new
    // company's local reset would leave its rows, and its cursor under the new company's key.
    const building = retiring.current.then(() =>
      live
        ? build({
            queryClient,
            db,
            apiUrl: session.config.apiUrl,
            getAccessToken: session.getAccessToken,
            getCompanyId: session.getCompanyId,
            isOnline: () => onlineState.online,
            runProductMediaPass,
          })
        : null,
    );
    retiring.current = building.catch(() => null);
    building.then(
      (built) => {
        // The inputs changed while it was being built: it is dropped unstarted.
        if (!built || !live) return;
        const unsubscribe = built.state.subscribe(setStatus);
        const stop = built.start();
        engine.current = built;
        shutdown = () => {
          unsubscribe();
          stop();
          retiring.current = built.whenIdle();
          if (engine.current === built) engine.current = null;
          setStatus(null);
        };
      },
      (e: unknown) => {
        console.error('[sync] failed to start engine', e);
      },
    );
    return () => {
      live = false;
      shutdown?.();
    };
  }, [sessionStatus, companyId, queryClient, db, session, onlineState]);

  const syncNow = useCallback(
    (options?: SyncNowOptions) => engine.current?.syncNow(options) ?? Promise.resolve(),
    [],
  );
  const value = useMemo(
    () => ({ status, online, syncNow, onlineState }),
    [status, online, syncNow, onlineState],
  );
  return <SyncContext.Provider value={value}>{children}</SyncContext.Provider>;
}
