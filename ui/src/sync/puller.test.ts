import { beforeEach, describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../data/testing/setupSqlTwin';
import { syncHandlers } from './handlers';
import { SyncPuller } from './puller';
import { createPullStore } from './pullStore';
import { createSyncTransport, SyncRequestError, type PullResponse } from './transport';

const BASE = 'http://127.0.0.1:9/oauth/connect/sync';

interface Request {
  entity: string;
  cursor: string | null;
  limit: string | null;
  company: string | null;
}

const { twin, db } = setupSqlTwin();
let requests: Request[];

beforeEach(() => {
  requests = [];
});

// A scripted platform: `answer` gives the page for each request, or an HTTP status.
function puller(
  answer: (r: Request, n: number) => PullResponse | number,
  companyId: string | null = 'c1',
) {
  const transport = createSyncTransport({
    baseUrl: BASE,
    getAccessToken: async () => 'tok',
    getCompanyId: () => companyId,
    deviceId: 'dev',
    request: async (url, init) => {
      const query = new URL(url).searchParams;
      const headers = init.headers as Record<string, string>;
      const r: Request = {
        entity: query.get('entities')!,
        cursor: query.get('cursor'),
        limit: query.get('limit'),
        company: headers['X-Company'] ?? null,
      };
      requests.push(r);
      const page = answer(r, requests.filter((x) => x.entity === r.entity).length);
      return typeof page === 'number'
        ? new Response('boom', { status: page })
        : new Response(JSON.stringify(page));
    },
  });
  return new SyncPuller({ transport, store: createPullStore(db, () => companyId) });
}

const cursors = () =>
  twin.db.prepare('SELECT company_id, entity, cursor FROM _sync_state ORDER BY entity').all();
const customer = (id: string) => ({
  entity_id: id,
  op_type: 'create',
  snapshot: { id, company_id: 'c1', name: id },
});

describe('pullEntity', () => {
  it('starts without a cursor, then follows next_cursor page by page', async () => {
    const p = puller((_, n) => ({
      changes: { customers: [customer(`k${n}`)] },
      next_cursor: `v${n}`,
      has_more: n < 3,
    }));
    await p.pullEntity('customers');
    expect(requests.map((r) => [r.cursor, r.limit])).toEqual([
      [null, '1000'],
      ['v1', '1000'],
      ['v2', '1000'],
    ]);
    expect(twin.db.prepare('SELECT id FROM customers ORDER BY id').pluck().all()).toEqual([
      'k1',
      'k2',
      'k3',
    ]);
    expect(cursors()).toEqual([{ company_id: 'c1', entity: 'customers', cursor: 'v3' }]);

    requests = [];
    await puller(() => ({ changes: {}, next_cursor: 'v3', has_more: false })).pullEntity(
      'customers',
    );
    expect(requests[0].cursor).toBe('v3');
  });

  it.each<[string, PullResponse, string | null]>([
    ['an empty list', { changes: { customers: [] }, next_cursor: 'v5' }, 'v5'],
    ['no list for the entity', { changes: { orders: [customer('x')] }, next_cursor: 'v6' }, 'v6'],
    ['no changes at all', { next_cursor: 'v7', has_more: false }, 'v7'],
    ['no next_cursor', { changes: {}, has_more: false }, null],
  ])('stores the cursor of a page with %s', async (_, page, stored) => {
    await createPullStore(db, () => 'c1').setCursor('customers', 'v1');
    await puller(() => page).pullEntity('customers');
    expect(cursors()).toEqual([{ company_id: 'c1', entity: 'customers', cursor: stored }]);
    expect(twin.db.prepare('SELECT COUNT(*) FROM customers').pluck().get()).toBe(0);
  });

  it('stops an entity after 1000 pages, with the 1000th cursor stored', async () => {
    const p = puller((r, n) =>
      r.entity === 'companies'
        ? { changes: {}, next_cursor: `p${n}`, has_more: true }
        : { changes: {}, next_cursor: 'u1', has_more: false },
    );
    await p.pullAll(['companies', 'users']);
    expect(requests.filter((r) => r.entity === 'companies')).toHaveLength(1000);
    expect(requests.at(-1)).toMatchObject({ entity: 'users', cursor: null });
    expect(cursors()).toEqual([
      { company_id: 'c1', entity: 'companies', cursor: 'p1000' },
      { company_id: 'c1', entity: 'users', cursor: 'u1' },
    ]);
  });

  it('refuses a response that is not an object, keeping the cursor', async () => {
    await createPullStore(db, () => 'c1').setCursor('customers', 'v1');
    const p = puller(() => null as unknown as PullResponse);
    await expect(p.pullEntity('customers')).rejects.toThrow(/no JSON object/);
    expect(cursors()).toEqual([{ company_id: 'c1', entity: 'customers', cursor: 'v1' }]);
  });
});

describe('pullAll', () => {
  it('stops the run at a failing entity, after storing what came before', async () => {
    const p = puller((r) =>
      r.entity === 'shops' ? 500 : { changes: {}, next_cursor: `${r.entity}-1`, has_more: false },
    );
    const error = await p.pullAll(syncHandlers.entities).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyncRequestError);
    expect((error as SyncRequestError).status).toBe(500);
    expect(requests.map((r) => r.entity)).toEqual(['companies', 'users', 'shops']);
    expect(cursors()).toEqual([
      { company_id: 'c1', entity: 'companies', cursor: 'companies-1' },
      { company_id: 'c1', entity: 'users', cursor: 'users-1' },
    ]);
  });

  it('starts an entity named again from the cursor its first pass stored', async () => {
    const p = puller((_, n) => ({ changes: {}, next_cursor: `v${n}`, has_more: n === 1 }));
    await p.pullAll(['customers', 'customers']);
    expect(requests.map((r) => r.cursor)).toEqual([null, 'v1', 'v2']);
  });

  it.each<[string | null, string | null, string]>([
    ['c1', 'c1', 'c1'],
    [null, null, ''],
  ])(
    'with the company id %j sends X-Company %j and keys cursors by %j',
    async (id, header, key) => {
      await puller(() => ({ changes: {}, next_cursor: 'n1' }), id).pullAll(['companies']);
      expect(requests[0].company).toBe(header);
      expect(cursors()).toEqual([{ company_id: key, entity: 'companies', cursor: 'n1' }]);
    },
  );

  it('keeps the cursors of each company apart', async () => {
    await puller(() => ({ changes: {}, next_cursor: 'a9' }), 'cA').pullAll(['taxes']);
    await puller(() => ({ changes: {}, next_cursor: 'b1' }), 'cB').pullAll(['taxes']);
    expect(requests.map((r) => r.cursor)).toEqual([null, null]);
    expect(cursors()).toEqual([
      { company_id: 'cA', entity: 'taxes', cursor: 'a9' },
      { company_id: 'cB', entity: 'taxes', cursor: 'b1' },
    ]);
  });
});

describe('pages fetched ahead', () => {
  // A store that takes a few turns of the event loop per page, as the host's writer does.
  function slowStore(events: string[], failAt?: string) {
    return {
      getCursor: async () => null,
      async applyPage(entity: string, _changes: unknown[], cursor: string | null) {
        events.push(`write ${entity} ${cursor}`);
        for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
        if (cursor === failAt) throw new Error('disk full');
        events.push(`written ${entity} ${cursor}`);
      },
    };
  }
  // Four pages of customers, then one of users; `refuse` answers a request with a failure.
  function scriptedTransport(events: string[], refuse?: string) {
    return {
      async pull(entities: string[], cursor?: string | null) {
        const entity = entities[0];
        events.push(`fetch ${entity} ${cursor ?? '-'}`);
        if (`${entity} ${cursor ?? '-'}` === refuse) throw new Error('refused');
        const n = cursor ? Number(cursor.slice(1)) + 1 : 1;
        const more = entity === 'customers' && n < 4;
        return { changes: {}, next_cursor: `${entity[0]}${n}`, has_more: more };
      },
    };
  }

  it('asks for the next page while the one before is written, and writes them in feed order', async () => {
    const events: string[] = [];
    const p = new SyncPuller({ transport: scriptedTransport(events), store: slowStore(events) });
    await p.pullAll(['customers', 'users']);
    // Never more than two pages wait beyond the one being written.
    expect(events).toEqual([
      'fetch customers -',
      'fetch customers c1',
      'write customers c1',
      'fetch customers c2',
      'written customers c1',
      'write customers c2',
      'fetch customers c3',
      'written customers c2',
      'write customers c3',
      'fetch users -',
      'written customers c3',
      'write customers c4',
      'written customers c4',
      'write users u1',
      'written users u1',
    ]);
  });

  it('drops the page fetched ahead of a failed write, its own failure unheard', async () => {
    const events: string[] = [];
    const p = new SyncPuller({
      transport: scriptedTransport(events, 'customers c1'),
      store: slowStore(events, 'c1'),
    });
    await expect(p.pullAll(['customers', 'users'])).rejects.toThrow('disk full');
    expect(events).toEqual(['fetch customers -', 'fetch customers c1', 'write customers c1']);
  });
});

describe('a failing statement in a page', () => {
  it('leaves the whole page unapplied and the cursor where it was', async () => {
    twin.db.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON customers WHEN NEW.id = 'bad' " +
        "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    const store = createPullStore(db, () => 'c1');
    await store.setCursor('customers', 'v1');
    const pages: PullResponse[] = [
      { changes: { customers: [customer('k1')] }, next_cursor: 'v2', has_more: true },
      {
        changes: { customers: [customer('k2'), customer('bad'), customer('k3')] },
        next_cursor: 'v3',
      },
    ];
    const p = puller((_, n) => pages[n - 1]);

    await expect(p.pullEntity('customers')).rejects.toBe('refused');
    expect(twin.db.prepare('SELECT id FROM customers ORDER BY id').pluck().all()).toEqual(['k1']);
    expect(await store.getCursor('customers')).toBe('v2');
  });
});
