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
import { companyIdOf, useSession, useSessionState } from '../session';
import { buildSyncEngine, type BuildSyncEngineOptions } from './buildSyncEngine';
import type { SyncEngine } from './engine';
import { createOnlineState, type OnlineState } from './onlineState';
import type { SyncStatus } from './syncStatus';

export interface SyncContextValue {
  // Null while no engine runs (signed out, no company, or the build failed).
  status: SyncStatus | null;
  online: boolean;
  // Does nothing while no engine runs.
  syncNow: () => Promise<void>;
}

const SyncContext = createContext<SyncContextValue>({
  status: null,
  online: true,
  syncNow: () => Promise.resolve(),
});

export function useSync(): SyncContextValue {
  return useContext(SyncContext);
}

interface SyncProviderProps {
  children: ReactNode;
  // Tests give their own; the UI follows the web view's flag.
  onlineState?: OnlineState;
  build?: (options: BuildSyncEngineOptions) => Promise<SyncEngine>;
  runProductMediaPass?: BuildSyncEngineOptions['runProductMediaPass'];
}

// Runs one engine while a user with a company is signed in, and a new one whenever the
// session, the company or the query cache changes. Needs the session and the query cache
// above it.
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

  const [ownOnlineState] = useState(() => givenOnlineState ?? createOnlineState());
  const onlineState = givenOnlineState ?? ownOnlineState;
  useEffect(() => onlineState.start(), [onlineState]);
  const online = useSyncExternalStore(onlineState.subscribe, () => onlineState.online);

  const [status, setStatus] = useState<SyncStatus | null>(null);
  const engine = useRef<SyncEngine | null>(null);

  useEffect(() => {
    if (sessionStatus !== 'authenticated' || !companyId) return;
    let live = true;
    let shutdown: (() => void) | null = null;
    build({
      queryClient,
      apiUrl: session.config.apiUrl,
      getAccessToken: session.getAccessToken,
      getCompanyId: session.getCompanyId,
      isOnline: () => onlineState.online,
      runProductMediaPass,
    }).then(
      (built) => {
        // The inputs changed while it was being built: it is dropped unstarted.
        if (!live) return;
        const unsubscribe = built.state.subscribe(setStatus);
        const stop = built.start();
        engine.current = built;
        shutdown = () => {
          unsubscribe();
          stop();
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
  }, [sessionStatus, companyId, queryClient, session, build, onlineState, runProductMediaPass]);

  const syncNow = useCallback(() => engine.current?.syncNow() ?? Promise.resolve(), []);
  const value = useMemo(() => ({ status, online, syncNow }), [status, online, syncNow]);
  return <SyncContext.Provider value={value}>{children}</SyncContext.Provider>;
}
