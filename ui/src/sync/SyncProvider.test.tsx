import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient } from '@tanstack/react-query';
import { DataLayerProvider, DESKTOP_DB_URL, LocalDatabase } from '../data';
import {
  createAnalytics,
  createSession,
  createSessionStore,
  SessionProvider,
  type SessionStore,
  type SessionUser,
} from '../session';
import type { BuildSyncEngineOptions } from './buildSyncEngine';
import { SyncEngine } from './engine';
import { NetworkIndicator } from './NetworkIndicator';
import { badgeView, networkView } from './statusDisplay';
import { SyncProvider } from './SyncProvider';
import { SyncStatusBadge } from './SyncStatusBadge';
import type { SyncStatus } from './syncStatus';

const user = (companyId: string): SessionUser => ({ name: 'Awa', company: { id: companyId } });

let store: SessionStore;
beforeEach(() => {
  store = createSessionStore({ status: 'authenticated', user: user('c1'), error: null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// An engine whose push waits until the test lets it go.
function engineFor(options: BuildSyncEngineOptions) {
  const pending: (() => void)[] = [];
  const pushAll = vi.fn(() => new Promise<void>((resolve) => pending.push(resolve)));
  const engine = new SyncEngine(
    {
      pusher: { pushAll },
      puller: { pullAll: async () => {} },
      store: { pendingCount: async () => 0, otherCompaniesPendingCount: async () => 0 },
    },
    {
      entities: ['products'],
      intervalMs: 30_000,
      isOnline: options.isOnline,
      onSynced: () => {},
      now: () => new Date(2026, 5, 1, 14, 5).getTime(),
    },
  );
  const releaseAll = () => pending.splice(0).forEach((resolve) => resolve());
  return { engine, pushAll, releaseAll, options };
}

function renderShell(build: (options: BuildSyncEngineOptions) => Promise<SyncEngine>) {
  const session = createSession({
    store,
    analytics: createAnalytics(() => Promise.reject('no analytics in tests')),
  });
  const queryClient = new QueryClient();
  // The engines here are built by the test and never touch the store.
  const opened = { status: 'ready', db: new LocalDatabase(DESKTOP_DB_URL) } as const;
  return render(
    <DataLayerProvider state={opened} queryClient={queryClient}>
      <SessionProvider session={session}>
        <SyncProvider build={build}>
          <NetworkIndicator />
          <SyncStatusBadge />
        </SyncProvider>
      </SessionProvider>
    </DataLayerProvider>,
  );
}

describe('SyncProvider', () => {
  it('starts one tick for two quick presses of "Synchroniser"', async () => {
    const built = [] as ReturnType<typeof engineFor>[];
    renderShell(async (options) => {
      built.push(engineFor(options));
      return built[0].engine;
    });
    await screen.findByText('Synchronisation…');
    const [{ pushAll, releaseAll, options }] = built;
    expect(options.getCompanyId()).toBe('c1');
    releaseAll();
    await screen.findByText('À jour · 14:05');

    const press = userEvent.setup();
    await press.click(screen.getByRole('button', { name: 'Synchroniser' }));
    await press.click(screen.getByRole('button', { name: 'Synchroniser' }));
    expect(pushAll).toHaveBeenCalledTimes(2);
    act(() => releaseAll());
    await screen.findByText('À jour · 14:05');
  });

  it('follows the session: no engine while signed out, a new one per company', async () => {
    store.setAnonymous();
    const built = [] as ReturnType<typeof engineFor>[];
    renderShell(async (options) => {
      const made = engineFor(options);
      vi.spyOn(made.engine, 'stop');
      built.push(made);
      return made.engine;
    });
    // Without an engine the badge waits and its button does nothing.
    await userEvent.click(screen.getByRole('button', { name: 'Synchroniser' }));
    expect(screen.getByText('En attente')).toBeTruthy();
    expect(built).toHaveLength(0);

    act(() => store.setAuthenticated(user('c1')));
    await screen.findByText('Synchronisation…');
    act(() => store.setAuthenticated(user('c2')));
    expect(built[0].engine.stop).toHaveBeenCalled();
    // The next company's engine is built only once the running tick has ended.
    await act(async () => {});
    expect(built).toHaveLength(1);
    built[0].releaseAll();
    await vi.waitFor(() => expect(built).toHaveLength(2));
    expect(built[1].options.getCompanyId()).toBe('c2');

    act(() => store.setAnonymous());
    expect(built[1].engine.stop).toHaveBeenCalled();
    expect(screen.getByText('En attente')).toBeTruthy();
  });

  it('drops unstarted an engine whose company changed while it was built', async () => {
    const builds: { resolve: (engine: SyncEngine) => void; made: ReturnType<typeof engineFor> }[] =
      [];
    renderShell(
      (options) =>
        new Promise<SyncEngine>((resolve) => builds.push({ resolve, made: engineFor(options) })),
    );
    await vi.waitFor(() => expect(builds).toHaveLength(1));
    act(() => store.setAuthenticated(user('c2')));

    await act(async () => builds[0].resolve(builds[0].made.engine));
    expect(builds[0].made.pushAll).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(builds).toHaveLength(2));
    await act(async () => builds[1].resolve(builds[1].made.engine));
    expect(builds[1].made.pushAll).toHaveBeenCalledTimes(1);
  });

  it('logs a failed build and stays without sync', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderShell(() => Promise.reject(new Error('disk full')));
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('[sync] failed to start engine', expect.any(Error)),
    );
    expect(screen.getByText('En attente')).toBeTruthy();
  });

  it('shows the network going away within 5 s even without an "offline" event', async () => {
    vi.useFakeTimers();
    store.setAnonymous();
    let flag = true;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => flag);
    renderShell(() => Promise.reject(new Error('unused')));
    expect(screen.getByText('En ligne').parentElement?.title).toBe('Connecté à Internet');

    flag = false;
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByText('Hors ligne').parentElement?.title).toBe('Mode hors-ligne');

    flag = true;
    act(() => void window.dispatchEvent(new Event('online')));
    expect(screen.getByText('En ligne')).toBeTruthy();
  });
});

describe('status widgets', () => {
  const record = (fields: Partial<SyncStatus>): SyncStatus => ({
    status: 'idle',
    lastSyncAt: null,
    pendingCount: 0,
    otherCompaniesPendingCount: 0,
    lastError: null,
    ...fields,
  });

  it.each([
    [null, 'En attente', '#10b981', null],
    [
      record({ lastSyncAt: new Date(2026, 0, 2, 9, 7).getTime() }),
      'À jour · 09:07',
      '#10b981',
      null,
    ],
    [
      record({ status: 'syncing', pendingCount: 3 }),
      'Synchronisation…',
      '#f59e0b',
      '· 3 à envoyer',
    ],
    [record({ status: 'offline' }), 'Hors ligne', '#94a3b8', null],
    [record({ status: 'unauthorized' }), 'Reconnexion requise', '#ef4444', null],
    [record({ status: 'error', pendingCount: 0 }), 'Erreur de synchronisation', '#f59e0b', null],
  ])('badge for %j: %s', (status, label, color, pending) => {
    expect(badgeView(status)).toMatchObject({ label, color, pending });
  });

  it.each([
    [true, { label: 'En ligne', tooltip: 'Connecté à Internet', color: '#10b981' }],
    [false, { label: 'Hors ligne', tooltip: 'Mode hors-ligne', color: '#f59e0b' }],
  ])('network indicator when online is %s', (online, view) => {
    expect(networkView(online)).toEqual(view);
  });

  it('puts the error on the label as its tooltip and the pending count after it', async () => {
    const message = 'Sync request failed (500) at http://127.0.0.1:3110/x: boom';
    renderShell(async (options) => {
      const { engine } = engineFor(options);
      vi.spyOn(engine, 'start').mockImplementation(() => () => {});
      engine.state.patch({ status: 'error', lastError: message, pendingCount: 2 });
      return engine;
    });
    const label = await screen.findByText('Erreur de synchronisation');
    expect(label.title).toBe(message);
    expect(screen.getByText('· 2 à envoyer')).toBeTruthy();
  });
});
