import { errorText, invoke } from '../lib/bridge';
import { createAnalytics, defaultAnalyticsLoader, type Analytics } from './analytics';
import { platformConfig, type LoginParams } from './platformConfig';
import {
  companyIdOf,
  createSessionStore,
  type SessionStore,
  type SessionUser,
} from './sessionStore';

export interface EmbedToken {
  accessToken: string;
  companyId: string;
}

// The session operations over the host's authentication commands. The tokens never enter the
// store: every caller asks the host again.
export interface Session {
  store: SessionStore;
  config: Readonly<LoginParams>;
  analytics: Analytics;
  signIn(): Promise<void>;
  restoreSession(): Promise<void>;
  signOut(): Promise<void>;
  getAccessToken(): Promise<string | null>;
  getEmbedToken(): Promise<EmbedToken>;
  getCompanyId(): string | null;
}

function asUser(value: unknown): SessionUser | null {
  return value && typeof value === 'object' ? (value as SessionUser) : null;
}

// Stateless: the sync transport and the admin-API client may call these without a session.
export function getAccessToken(): Promise<string | null> {
  return invoke('auth_access_token');
}

export function getEmbedToken(apiUrl: string = platformConfig.apiUrl): Promise<EmbedToken> {
  // The back office checks the fields before it frames anything.
  return invoke('auth_embed_token', { apiUrl }) as Promise<EmbedToken>;
}

export interface SessionOptions {
  store?: SessionStore;
  config?: Readonly<LoginParams>;
  analytics?: Analytics;
}

export function createSession({
  store = createSessionStore(),
  config = platformConfig,
  analytics = createAnalytics(defaultAnalyticsLoader()),
}: SessionOptions = {}): Session {
  return {
    store,
    config,
    analytics,

    async signIn() {
      store.setError(null);
      let result: unknown;
      try {
        result = await invoke('auth_login', {
          params: {
            appUrl: config.appUrl,
            apiUrl: config.apiUrl,
            clientId: config.clientId,
            redirectUri: config.redirectUri,
            scope: config.scope,
          },
        });
      } catch (e) {
        store.setError(errorText(e));
        store.setAnonymous();
        throw e;
      }
      // A profile the host could not fetch still signs in; the shell then says "Utilisateur".
      store.setAuthenticated(asUser(result));
    },

    // Never fails: a restore that cannot tell leaves the user at the login screen, silently.
    async restoreSession() {
      let profile: SessionUser | null = null;
      try {
        profile = asUser(await invoke('auth_restore', { apiUrl: config.apiUrl }));
      } catch {
        profile = null;
      }
      if (profile) store.setAuthenticated(profile);
      else store.setAnonymous();
    },

    async signOut() {
      try {
        await invoke('auth_logout');
      } finally {
        store.setAnonymous();
      }
    },

    getAccessToken,
    getEmbedToken: () => getEmbedToken(config.apiUrl),
    getCompanyId: () => companyIdOf(store.getState().user),
  };
}
