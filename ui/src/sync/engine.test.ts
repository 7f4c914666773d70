import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { DESKTOP_DB_URL, LocalDatabase, queryKeys } from '../data';
import { setupSqlTwin } from '../data/testing/setupSqlTwin';
import { buildSyncEngine } from './buildSyncEngine';
import { SyncEngine, type SyncEngineParts } from './engine';
import { syncHandlers } from './handlers';
import type { HttpRequest } from './transport';

const API = 'http://127.0.0.1:3110';
const NOW = 1_767_000_000_000;

const { twin } = setupSqlTwin();
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

// A platform that applies nothing it is sent and has no changes to give.
const emptyPlatform: HttpRequest = async (url) =>
  url.includes('/apply')
    ? json({ results: [], conflicts: [] })
    : json({ changes: {}, next_cursor: 'c1', has_more: false });

function build(
  request: HttpRequest,
  options: {
    online?: () => boolean;
    token?: string | null;
    media?: (db: LocalDatabase, catalogueChanged: boolean) => Promise<boolean>;
  } = {},
) {
  const queryClient = new QueryClient();
  const invalidate = vi.spyOn(queryClient, 'invalidateQueries');
  const fetches = vi.fn(request);
  const engine = LocalDatabase.load(DESKTOP_DB_URL).then((db) =>
    buildSyncEngine({
      queryClient,
      db,
      apiUrl: API,
      getAccessToken: async () => (options.token === undefined ? 'tok' : options.token),
      getCompanyId: () => 'c1',
      isOnline: options.online ?? (() => true),
      runProductMediaPass: options.media,
      deviceId: 'dev-1',
      request: fetches,
      requestTimeoutMs: 100,
      now: () => NOW,
    }),
  );
  return { engine, fetches, invalidate, queryClient };
}

function queue(opId: string, createdAt: number, status = 'pending') {
  twin.db
    .prepare(
      'INSERT INTO _outbox (op_id, entity, entity_id, op_type, payload, created_at, status, last_error) ' +
        "VALUES (?, 'products', ?, 'create', '{}', ?, ?, ?)",
    )
    .run(opId, `p-${opId}`, createdAt, status, status === 'failed' ? 'Rejected' : null);
}

describe('sync engine tick', () => {
  it('tells the media pass whether products came since its last run', async () => {
    let products: unknown[] = [];
    const request: HttpRequest = async (url, init) => {
      if (!url.includes('entities=products')) return emptyPlatform(url, init);
      const page = { changes: { products }, next_cursor: 'p1', has_more: false };
      products = [];
      return json(page);
    };
    const media = vi.fn(async (_db: LocalDatabase, _changed: boolean) => false);
    const engine = await build(request, { media }).engine;
    await engine.syncNow();
    await engine.syncNow();
    products = [{ entity_id: 'p1', op_type: 'create', snapshot: { id: 'p1', title: 'Pain' } }];
    await engine.syncNow();
    await engine.syncNow();
    // The first run follows the store's opening, which may have reset it.
    expect(media.mock.calls.map((call) => call[1])).toEqual([true, false, true, false]);
  });

  it('pushes, pulls every entity in order, then reports idle with the pending count', async () => {
    // Two operations are rejected this run; three get no answer and stay pending.
    for (let i = 0; i < 5; i++) queue(`op${i}`, i);
    const request: HttpRequest = async (url, init) => {
      if (!url.includes('/apply')) return emptyPlatform(url, init);
      const { operations } = JSON.parse(String(init.body)) as { operations: { op_id: string }[] };
      return json({
        results: operations.slice(0, 2).map((op) => ({ op_id: op.op_id, status: 'rejected' })),
        conflicts: [],
      });
    };
    let mediaDone: (changed: boolean) => void = () => {};
    const media = vi.fn(() => new Promise<boolean>((resolve) => (mediaDone = resolve)));
    const { engine: built, fetches, invalidate, queryClient } = build(request, { media });
    const engine = await built;
    // Opening the store created nothing: every query of the cache was invalidated by the
    // reset of this new company only.
    expect(invalidate).toHaveBeenCalledTimes(1);
    const reads = [...syncHandlers.entities, 'pos_drafts', 'media_cache', 'pos_counters'];
    for (const table of reads) queryClient.setQueryData(queryKeys.list(table), []);
    const invalidated = () =>
      reads.filter((t) => queryClient.getQueryState(queryKeys.list(t))?.isInvalidated);

    await engine.syncNow();

    const paths = fetches.mock.calls.map(([url]) => new URL(url).pathname + new URL(url).search);
    expect(paths[0]).toBe('/oauth/connect/sync/apply');
    expect(paths.slice(1)).toEqual(
      syncHandlers.entities.map((e) => `/oauth/connect/sync/changes?entities=${e}&limit=1000`),
    );
    expect(engine.state.get()).toEqual({
      status: 'idle',
      lastSyncAt: NOW,
      pendingCount: 3,
      otherCompaniesPendingCount: 0,
      lastError: null,
    });
    // The synced tables and the drafts the push rewrites are read again; the images once the
    // media pass has fetched some.
    expect(invalidated()).toEqual([...syncHandlers.entities, 'pos_drafts']);
    expect(media).toHaveBeenCalledTimes(1);
    mediaDone(true);
    await vi.waitFor(() => expect(invalidated()).toContain('media_cache'));
    expect(invalidated()).not.toContain('pos_counters');
  });

  it.each([
    {
      name: 'an unreachable server',
      request: (async () => {
        throw new TypeError('Failed to fetch');
      }) as HttpRequest,
      expected: { status: 'offline', lastError: null },
    },
    {
      name: 'a server that accepts and never answers',
      request: (() => new Promise<Response>(() => {})) as HttpRequest,
      expected: { status: 'offline', lastError: null },
    },
    {
      name: 'HTTP 401',
      request: (async () => new Response('expired', { status: 401 })) as HttpRequest,
      expected: {
        status: 'unauthorized',
        lastError: `Sync unauthorized (401) at ${API}/oauth/connect/sync/changes?entities=companies&cursor=c1&limit=1000: expired`,
      },
    },
    {
      name: 'no access token',
      request: emptyPlatform,
      token: null,
      expected: { status: 'unauthorized', lastError: 'No access token available for sync' },
    },
    {
      name: 'HTTP 500',
      request: (async () => new Response('boom', { status: 500 })) as HttpRequest,
      expected: {
        status: 'error',
        lastError: `Sync request failed (500) at ${API}/oauth/connect/sync/changes?entities=companies&cursor=c1&limit=1000: boom`,
      },
    },
    {
      name: 'a malformed apply answer',
      request: (async (url, init) =>
        url.includes('/apply') ? json({ results: [] }) : emptyPlatform(url, init)) as HttpRequest,
      queued: true,
      expected: {
        status: 'error',
        lastError: 'Malformed sync apply response: results and conflicts are required',
      },
    },
  ])('$name ends the tick as $expected.status', async ({ request, token, queued, expected }) => {
    if (queued) queue('op1', 1);
    // A first tick succeeds; the failing one keeps its time and count.
    let failing = false;
    const { engine: built } = build(
      (url, init) => (failing ? request(url, init) : emptyPlatform(url, init)),
      { token: token === undefined ? 'tok' : token },
    );
    const engine = await built;
    if (token !== null) await engine.syncNow();
    const before = engine.state.get();
    failing = true;

    await engine.syncNow();

    expect(engine.state.get()).toEqual({
      ...expected,
      lastSyncAt: before.lastSyncAt,
      pendingCount: before.pendingCount,
      otherCompaniesPendingCount: before.otherCompaniesPendingCount,
    });
    expect(console.error).toHaveBeenCalledWith(
      '[sync] tick failed:',
      expected.lastError ?? expect.any(String),
    );
  });

  it('while offline records the state and sends nothing, tick after tick', async () => {
    vi.useFakeTimers();
    let online = false;
    const { engine: built, fetches } = build(emptyPlatform, { online: () => online });
    const engine = await built;
    const stop = engine.start();
    expect(engine.state.get().status).toBe('offline');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetches).not.toHaveBeenCalled();

    // Coming back online waits for the next timer tick.
    online = true;
    await vi.advanceTimersByTimeAsync(29_000);
    expect(fetches).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.waitFor(() => expect(engine.state.get().status).toBe('idle'));
    expect(fetches).toHaveBeenCalled();
    stop();
  });
});

describe('the catalogue search index after a pull', () => {
  // Products in two pages on the first tick; one renamed on the second.
  function catalogue(titles: string[][]): HttpRequest {
    let tick = -1;
    return async (url, init) => {
      if (url.includes('/apply')) return emptyPlatform(url, init);
      const { searchParams } = new URL(url);
      if (searchParams.get('entities') !== 'products') return emptyPlatform(url, init);
      const cursor = searchParams.get('cursor');
      if (cursor === null || cursor === 'c1') tick++;
      const page = cursor === 'p1' ? 1 : 0;
      const changes = (titles[tick] ?? [])
        .map((title, i) => ({ id: `p${i}`, title }))
        .filter((_, i) => (tick > 0 ? i === 0 : i % 2 === page))
        .map((snapshot) => ({ entity_id: snapshot.id, op_type: 'update', snapshot }));
      return json({
        changes: { products: changes },
        next_cursor: page === 0 && tick === 0 ? 'p1' : 'c1',
        has_more: page === 0 && tick === 0,
      });
    };
  }
  const found = (text: string) =>
    twin.db
      .prepare(
        `SELECT k.id FROM catalogue_search s JOIN catalogue_search_keys k ON k.doc_rowid = s.rowid
         WHERE s.catalogue_search MATCH ? ORDER BY k.id`,
      )
      .all(`"${text}"`)
      .map((r) => (r as { id: string }).id);
  const current = () =>
    twin.db
      .prepare(
        `SELECT (SELECT built FROM catalogue_search_state) = 1
                AND NOT EXISTS (SELECT 1 FROM catalogue_search_pending) AS current`,
      )
      .get();

  it('is whole when the first pull ends, and follows the next pulls', async () => {
    const { engine: built } = build(
      catalogue([
        ['Savon noir', 'Thé vert', 'Savon blanc'],
        ['Bougie', 'Thé vert', 'Savon blanc'],
      ]),
    );
    const engine = await built;
    await engine.syncNow();
    expect(engine.state.get().status).toBe('idle');
    expect(current()).toEqual({ current: 1 });
    expect(found('sav')).toEqual(['p0', 'p2']);

    await engine.syncNow();
    expect(current()).toEqual({ current: 1 });
    expect(found('sav')).toEqual(['p2']);
    expect(found('oug')).toEqual(['p0']);
  });
});

describe('sync engine scheduling', () => {
  function fakeEngine() {
    let release: () => void = () => {};
    const pushAll = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const parts: SyncEngineParts = {
      pusher: { pushAll },
      puller: { pullAll: vi.fn(async () => {}) },
      store: {
        pendingCount: vi.fn(async () => 0),
        otherCompaniesPendingCount: vi.fn(async () => 0),
      },
    };
    const engine = new SyncEngine(parts, {
      entities: ['products'],
      intervalMs: 30_000,
      isOnline: () => true,
      onSynced: vi.fn(),
      now: () => NOW,
    });
    return { engine, pushAll, release: () => release() };
  }

  it('queues one follow-up tick for any number of syncNow calls during a tick', async () => {
    const { engine, pushAll, release } = fakeEngine();
    const first = engine.syncNow();
    let followUpDone = false;
    const asked = [engine.syncNow(), engine.syncNow(), engine.syncNow()];
    void Promise.all(asked).then(() => (followUpDone = true));
    release();
    await first;
    // The follow-up starts as soon as the first tick ends, not at the next timer.
    await vi.waitFor(() => expect(pushAll).toHaveBeenCalledTimes(2));
    expect(followUpDone).toBe(false);
    release();
    await Promise.all(asked);
    expect(pushAll).toHaveBeenCalledTimes(2);
    expect(engine.state.get().status).toBe('idle');

    // The badge's button lets a running tick answer: a double press is one tick.
    const press = engine.syncNow();
    const again = engine.syncNow({ joinRunning: true });
    release();
    await Promise.all([press, again]);
    expect(pushAll).toHaveBeenCalledTimes(3);
  });

  it('merges a timer tick that meets a running one, and drops the follow-up of a stopped engine', async () => {
    vi.useFakeTimers();
    const { engine, pushAll, release } = fakeEngine();
    const stop = engine.start();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pushAll).toHaveBeenCalledTimes(1);

    const asked = engine.syncNow();
    stop();
    const idle = engine.whenIdle();
    release();
    await Promise.all([asked, idle]);
    expect(pushAll).toHaveBeenCalledTimes(1);
  });

  it('ticks at start and every 30 s; a stop ends the timer and lets the running tick finish', async () => {
    vi.useFakeTimers();
    const { engine, pushAll, release } = fakeEngine();
    const stop = engine.start();
    expect(pushAll).toHaveBeenCalledTimes(1);
    release();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pushAll).toHaveBeenCalledTimes(2);

    stop();
    expect(engine.state.get().status).toBe('syncing');
    release();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(pushAll).toHaveBeenCalledTimes(2);
    expect(engine.state.get().status).toBe('idle');
  });
});
