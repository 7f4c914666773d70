import { beforeEach, describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../data/testing/setupSqlTwin';
import { createProductMediaPass, MISSING_FILES_EVERY_MS } from './mediaPass';
import { syncProductMedia } from './productMedia';

const API = 'http://api.test/';
const A = 'https://cdn.test/a.jpg';
const B = 'https://cdn.test/b.jpg';
const C = 'https://cdn.test/c.jpg';

const { twin, db: database } = setupSqlTwin();
// What the scripted host serves, and the files it holds.
let served: Set<string>;
let files: Set<string>;
let fetched: string[];
let removed: string[][];

const pathOf = (url: string) => `/data/orbeka/media/products/${encodeURIComponent(url)}.jpg`;
const refusal = (url: string) => `Média distant refusé: 404 pour ${url}`;

interface Image {
  url: string | null;
  fallback?: string | null;
  version?: string | null;
  deleted?: 0 | 1;
}

function putProduct(id: string, image: Image) {
  twin.db
    .prepare(
      `INSERT OR REPLACE INTO products
       (id, shop_id, image_url, image_fallback_url, image_version, _deleted)
       VALUES (?, 's', ?, ?, ?, ?)`,
    )
    .run(id, image.url, image.fallback ?? null, image.version ?? null, image.deleted ?? 0);
}

function putVariant(id: string, image: Image) {
  twin.db
    .prepare(
      `INSERT OR REPLACE INTO product_variants
       (id, product_id, image_url, image_fallback_url, image_version, _deleted)
       VALUES (?, 'p', ?, ?, ?, ?)`,
    )
    .run(id, image.url, image.fallback ?? null, image.version ?? null, image.deleted ?? 0);
}

function rows() {
  return twin.db
    .prepare(
      `SELECT source_url, remote_version, local_path, mime_type, byte_size, status, error
       FROM media_cache ORDER BY source_url`,
    )
    .all();
}

function ready(url: string, version: string | null, file = url) {
  return {
    source_url: url,
    remote_version: version,
    local_path: pathOf(file),
    mime_type: 'image/jpeg',
    byte_size: file.length,
    status: 'ready',
    error: null,
  };
}

// One pass; what it fetched and removed, and whether it said the images changed.
async function pass() {
  fetched = [];
  removed = [];
  const changed = await syncProductMedia(database, { apiUrl: API, now: () => 1000 });
  return { fetched, removed, changed };
}

beforeEach(() => {
  served = new Set([A, B, C, 'http://api.test/media/rel.jpg']);
  files = new Set();
  twin.bridge.handle('cache_remote_media', ({ url }) => {
    const text = String(url);
    fetched.push(text);
    if (!served.has(text)) throw refusal(text);
    files.add(pathOf(text));
    return { localPath: pathOf(text), mimeType: 'image/jpeg', byteSize: text.length };
  });
  twin.bridge.handle('missing_cached_media', ({ paths }) =>
    (paths as string[]).filter((p) => !files.has(p)),
  );
  twin.bridge.handle('remove_cached_media', ({ paths }) => {
    removed.push(paths as string[]);
    for (const p of paths as string[]) files.delete(p);
    return null;
  });
});

// Each case: the catalogue before a first pass, a change, then what the second pass does.
const cases: {
  name: string;
  before: () => void;
  change: () => void;
  fetched: string[];
  rows: unknown[];
  removed?: string[][];
  changed: boolean;
}[] = [
  {
    name: 'a new URL is fetched and recorded ready',
    before: () => {},
    change: () => putProduct('p1', { url: A, version: '1' }),
    fetched: [A],
    rows: [ready(A, '1')],
    changed: true,
  },
  {
    name: 'a ready row of the same version is left alone',
    before: () => putProduct('p1', { url: A, version: '1' }),
    change: () => {},
    fetched: [],
    rows: [ready(A, '1')],
    changed: false,
  },
  {
    name: 'a new version is fetched again into the same file',
    before: () => putProduct('p1', { url: A, version: '1' }),
    change: () => putProduct('p1', { url: A, version: '2' }),
    fetched: [A],
    rows: [ready(A, '2')],
    changed: true,
  },
  {
    name: 'a relative URL goes to the API host',
    before: () => {},
    change: () => putProduct('p1', { url: '/media/rel.jpg' }),
    fetched: ['http://api.test/media/rel.jpg'],
    rows: [{ ...ready('/media/rel.jpg', null, 'http://api.test/media/rel.jpg') }],
    changed: true,
  },
  {
    name: 'the fallback is fetched after a 404, under the first URL',
    before: () => {},
    change: () => putProduct('p1', { url: 'https://cdn.test/gone.jpg', fallback: B }),
    fetched: ['https://cdn.test/gone.jpg', B],
    rows: [ready('https://cdn.test/gone.jpg', null, B)],
    changed: true,
  },
  {
    name: 'both URLs failing leave an error row that is tried again next pass',
    before: () =>
      putProduct('p1', {
        url: 'https://cdn.test/x.jpg',
        fallback: 'https://cdn.test/y.jpg',
        version: '3',
      }),
    change: () => {},
    fetched: ['https://cdn.test/x.jpg', 'https://cdn.test/y.jpg'],
    rows: [
      {
        source_url: 'https://cdn.test/x.jpg',
        remote_version: '3',
        local_path: null,
        mime_type: null,
        byte_size: null,
        status: 'error',
        error: refusal('https://cdn.test/y.jpg'),
      },
    ],
    changed: true,
  },
  {
    name: 'a failed refresh keeps the ready row, its file and its version, with the error',
    before: () => putProduct('p1', { url: A, version: '1' }),
    change: () => {
      putProduct('p1', { url: A, version: '2' });
      served.delete(A);
    },
    fetched: [A],
    rows: [{ ...ready(A, '1'), error: refusal(A) }],
    changed: true,
  },
  {
    name: 'an address that is no URL is recorded as an error',
    before: () => {},
    change: () => putProduct('p1', { url: 'http://[nope' }),
    fetched: [],
    rows: [
      {
        source_url: 'http://[nope',
        remote_version: null,
        local_path: null,
        mime_type: null,
        byte_size: null,
        status: 'error',
        error: expect.stringMatching(/URL/) as unknown,
      },
    ],
    changed: true,
  },
  {
    name: 'a file deleted by hand is fetched again in the same pass',
    before: () => putProduct('p1', { url: A, version: '1' }),
    change: () => files.delete(pathOf(A)),
    fetched: [A],
    rows: [ready(A, '1')],
    changed: true,
  },
  {
    name: 'a deleted product loses its row and its file',
    before: () => {
      putProduct('p1', { url: A });
      putProduct('p2', { url: B });
    },
    change: () => putProduct('p1', { url: A, deleted: 1 }),
    fetched: [],
    rows: [ready(B, null)],
    removed: [[pathOf(A)]],
    changed: false,
  },
  {
    name: 'a URL shared with a live variant is kept',
    before: () => {
      putProduct('p1', { url: A });
      putVariant('v1', { url: A });
    },
    change: () => putProduct('p1', { url: A, deleted: 1 }),
    fetched: [],
    rows: [ready(A, null)],
    changed: false,
  },
  {
    name: 'a file another current URL fell back to is kept',
    before: () => {
      putProduct('p1', { url: 'https://cdn.test/gone.jpg', fallback: C });
      putProduct('p2', { url: 'https://cdn.test/lost.jpg', fallback: C });
    },
    change: () => putProduct('p1', { url: null }),
    fetched: [],
    rows: [ready('https://cdn.test/lost.jpg', null, C)],
    changed: false,
  },
  {
    name: 'one URL with two versions is fetched once, at the greatest version',
    before: () => {
      putProduct('p1', { url: A, version: '1' });
      putVariant('v1', { url: A, version: '2' });
    },
    change: () => {},
    fetched: [],
    rows: [ready(A, '2')],
    changed: false,
  },
];

describe('syncProductMedia', () => {
  it.each(cases)('$name', async (c) => {
    c.before();
    await pass();
    c.change();
    const second = await pass();
    expect(second.fetched).toEqual(c.fetched);
    expect(rows()).toEqual(c.rows);
    expect(second.removed).toEqual(c.removed ?? []);
    expect(second.changed).toBe(c.changed);
  });

  it('runs four downloads at a time and says the images changed', async () => {
    let active = 0;
    let peak = 0;
    twin.bridge.handle('cache_remote_media', async ({ url }) => {
      active++;
      peak = Math.max(peak, active);
      await new Promise((r) => setTimeout(r, 1));
      active--;
      return { localPath: pathOf(String(url)), mimeType: 'image/png', byteSize: 1 };
    });
    for (let i = 0; i < 10; i++) putProduct(`p${i}`, { url: `https://cdn.test/${i}.png` });
    const { changed } = await pass();
    expect(peak).toBe(4);
    expect(changed).toBe(true);
    expect(
      twin.db.prepare(`SELECT count(*) AS n FROM media_cache WHERE status = 'ready'`).get(),
    ).toEqual({ n: 10 });
  });

  it('ends the pass when the stale files cannot be removed, and keeps their rows', async () => {
    putProduct('p1', { url: A });
    await pass();
    putProduct('p1', { url: A, deleted: 1 });
    twin.bridge.handle('remove_cached_media', () => {
      throw 'Suppression refusée hors du cache média';
    });
    await expect(pass()).rejects.toBe('Suppression refusée hors du cache média');
    expect(rows()).toEqual([ready(A, null)]);
  });
});

describe('the pass after each sync', () => {
  it('does nothing while the catalogue is said to be unchanged, but looks for missing files now and then', async () => {
    let clock = 0;
    const run = createProductMediaPass(API, () => clock);
    fetched = [];
    putProduct('p1', { url: A, version: '1' });
    expect(await run(database, true)).toBe(true);
    // Nothing left to fetch: from now on the image columns are taken as they are.
    expect(await run(database, false)).toBe(false);
    putProduct('p2', { url: B });
    files.delete(pathOf(A));
    clock += MISSING_FILES_EVERY_MS - 1;
    expect(await run(database, false)).toBe(false);
    expect(fetched).toEqual([A]);
    // The look for missing files finds the one deleted by hand, and that pass does all its work.
    clock += 1;
    expect(await run(database, false)).toBe(true);
    expect(fetched).toEqual([A, A, B]);
    putProduct('p3', { url: C });
    expect(await run(database, true)).toBe(true);
    expect(fetched).toEqual([A, A, B, C]);
  });
});
