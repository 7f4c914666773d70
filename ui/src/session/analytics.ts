import {
  companyIdOf,
  companyNameOf,
  userField,
  type SessionState,
  type SessionStore,
} from './sessionStore';
import { errorText } from '../lib/bridge';
import { storedDeviceCode } from '../lib/device';

// The product-analytics and session-replay clients, as far as this application uses them.
export type AnalyticsProperties = Record<string, unknown>;

export interface AnalyticsClient {
  identify(id: string, properties: AnalyticsProperties): void;
  register(properties: AnalyticsProperties): void;
  group(type: string, key: string, properties: AnalyticsProperties): void;
  capture(event: string, properties: AnalyticsProperties): void;
  reset(): void;
}

export interface ReplayClient {
  setUser(user: string): void;
  stop(): void;
}

export interface AnalyticsClients {
  analytics: AnalyticsClient;
  startReplay(): ReplayClient;
}

export type LoadAnalyticsClients = () => Promise<AnalyticsClients>;

export interface Analytics {
  // Follows the session: identifies the signed-in user, forgets them at sign-out.
  updateIdentity(state: SessionState, deviceCode: string | null): void;
  // A usage event; dropped while nobody is identified.
  capture(event: string, properties?: AnalyticsProperties): void;
  identifiedUser(): string | null;
  // Resolves when every call made so far has reached the client (or was dropped).
  flush(): Promise<void>;
}

// The clients are loaded on the first call that needs them. Calls are queued in order behind
// the load; a client that fails to load, or throws, leaves analytics off and nothing else.
export function createAnalytics(load: LoadAnalyticsClients): Analytics {
  let identified: string | null = null;
  let loading: Promise<AnalyticsClients | null> | null = null;
  let queue: Promise<void> = Promise.resolve();
  let replay: ReplayClient | null = null;

  const clients = () =>
    (loading ??= load().catch((e: unknown) => {
      console.warn(`[analytics] client failed to load: ${errorText(e)}`);
      return null;
    }));

  const run = (work: (c: AnalyticsClients) => void) => {
    const ready = clients();
    queue = queue
      .then(() => ready)
      .then((c) => {
        if (c) work(c);
      })
      .catch((e: unknown) => console.warn(`[analytics] ${errorText(e)}`));
  };

  return {
    updateIdentity(state, deviceCode) {
      if (state.status === 'authenticated' && state.user) {
        const id = userField(state.user, 'id');
        if (!id) return;
        identified = id;
        const user = state.user;
        const companyId = companyIdOf(user);
        const companyName = companyNameOf(user);
        const email = userField(user, 'email');
        run(({ analytics, startReplay }) => {
          analytics.identify(id, {
            email,
            name: userField(user, 'name'),
            company_name: companyName,
            company_id: companyId,
          });
          analytics.register({
            company_id: companyId,
            app_platform: 'desktop',
            pos_device_code: deviceCode,
          });
          if (companyId) analytics.group('company', companyId, { name: companyName });
          replay ??= startReplay();
          replay.setUser(email ?? id);
        });
      } else if (state.status === 'anonymous') {
        identified = null;
        // Nothing to reset when the clients were never needed.
        if (!loading) return;
        run(({ analytics }) => {
          try {
            analytics.reset();
          } catch {
            // A failing reset must not keep the replay running.
          }
          replay?.stop();
          replay = null;
        });
      }
    },
    capture(event, properties = {}) {
      if (!identified) return;
      run(({ analytics }) => analytics.capture(event, properties));
    },
    identifiedUser: () => identified,
    flush: () => queue,
  };
}

// Keeps the analytics identity in step with the session: called again only when the status
// or the user object changes, not on every error change.
export function bindAnalyticsIdentity(
  store: SessionStore,
  analytics: Analytics,
  // The till draws and stores the device code; analytics only reports a valid stored one.
  deviceCode: () => string | null = storedDeviceCode,
): () => void {
  let last: SessionState | null = null;
  const update = () => {
    const state = store.getState();
    if (last && last.status === state.status && last.user === state.user) return;
    last = state;
    analytics.updateIdentity(state, deviceCode());
  };
  update();
  return store.subscribe(update);
}

interface AnalyticsEnv {
  VITE_ORBEKA_ANALYTICS_KEY?: string;
}

// Without a project key the events stay on this machine. A hosted client plugs in here.
export function defaultAnalyticsLoader(
  env: AnalyticsEnv = import.meta.env as AnalyticsEnv,
): LoadAnalyticsClients {
  return async () => {
    if (env.VITE_ORBEKA_ANALYTICS_KEY)
      console.info('[analytics] no hosted client is bundled; events stay local');
    const { createLocalAnalyticsClients } = await import('./localAnalyticsClient');
    return createLocalAnalyticsClients();
  };
}
