// The observable session state. One store per UI, created at boot and handed down through
// the session provider; tests make their own.

export type SessionStatus = 'unknown' | 'anonymous' | 'authenticated';

export interface SessionCompany {
  id?: unknown;
  name?: unknown;
  [key: string]: unknown;
}

// The host's profile object, passed through untouched; these are the fields the UI reads.
export interface SessionUser {
  id?: unknown;
  sub?: unknown;
  name?: unknown;
  email?: unknown;
  company?: SessionCompany | null;
  [key: string]: unknown;
}

export interface SessionState {
  status: SessionStatus;
  user: SessionUser | null;
  error: string | null;
}

export interface SessionStore {
  getState(): SessionState;
  subscribe(listener: () => void): () => void;
  setAuthenticated(user: SessionUser | null): void;
  setAnonymous(): void;
  setError(error: string | null): void;
}

export const INITIAL_SESSION_STATE: SessionState = { status: 'unknown', user: null, error: null };

export function createSessionStore(initial: SessionState = INITIAL_SESSION_STATE): SessionStore {
  let state = initial;
  const listeners = new Set<() => void>();
  const set = (next: SessionState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    setAuthenticated: (user) => set({ status: 'authenticated', user, error: null }),
    setAnonymous: () => set({ ...state, status: 'anonymous', user: null }),
    setError: (error) => set({ ...state, error }),
  };
}

function text(value: unknown): string | null {
  if (typeof value === 'string') return value === '' ? null : value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

// The signed-in company scopes the sync; an id the profile lacks means no sync at all.
export function companyIdOf(user: SessionUser | null): string | null {
  const company = user?.company;
  if (!company || typeof company !== 'object') return null;
  return text(company.id);
}

export function companyNameOf(user: SessionUser | null): string | null {
  const company = user?.company;
  if (!company || typeof company !== 'object') return null;
  return text(company.name);
}

export function userField(user: SessionUser | null, key: 'id' | 'sub' | 'name' | 'email') {
  return user ? text(user[key]) : null;
}
