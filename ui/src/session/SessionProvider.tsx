import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { Analytics } from './analytics';
import type { Session } from './session';
import type { SessionState } from './sessionStore';

const SessionContext = createContext<Session | null>(null);

export function SessionProvider({ session, children }: { session: Session; children: ReactNode }) {
  return <SessionContext.Provider value={session}>{children}</SessionContext.Provider>;
}

export function useSession(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useSession needs a SessionProvider above it');
  return session;
}

// Re-renders on every change of the session state.
export function useSessionState(): SessionState {
  const { store } = useSession();
  return useSyncExternalStore(store.subscribe, store.getState);
}

export function useAnalytics(): Analytics {
  return useSession().analytics;
}
