import { beforeEach, describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import type { SyncChange } from '../transport';
import { syncHandlers } from './index';

const NOW = 1_760_000_000_000;
const { twin, db } = setupSqlTwin();
let generated = 0;

beforeEach(() => {
  generated = 0;
});

const upsert = (id: string, fields: Record<string, unknown> = {}): SyncChange => ({
  entity_id: id,
  op_type: 'update',
  changed_at: 1,
  snapshot: { id, ...fields },
});
const deletion = (id: string, changedAt: unknown = 99): SyncChange => ({
  entity_id: id,
  op_type: 'delete',
  changed_at: changedAt,
});

async function apply(entity: string, ...changes: SyncChange[]) {
  const statements = syncHandlers.find(entity)!.statements(changes, {
    now: NOW,
    newId: () => `generated-${++generated}`,
  });
  if (statements.length > 0) await db.batch(statements);
}

const row = (table: string, id: string) =>
  twin.db.prepare(`SELECT * FROM ${table} WHERE id = ?`).get(id) as
    Record<string, unknown> | undefined;
const all = (query: string, ...values: unknown[]) =>
  twin.db.prepare(query).all(...values) as Record<string, unknown>[];

it('lists the entities in pull order', () => {
  expect(syncHandlers.entities).toEqual([
    'companies',
    'users',
    'shops',
    'treasury_accounts',
    'taxes',
    'discounts',
    'collections',
    'products',
    'customers',
    'orders',
  ]);
  expect(syncHandlers.find('variants')).toBeUndefined();
});

describe.each(syncHandlers.entities.map((e) => [e]))('%s', (entity) => {
  const table = entity;

  it('ignores the deletion of a row never pulled, then inserts it live on a later upsert', async () => {
    await apply(entity, deletion('x1'));
    expect(row(table, 'x1')).toBeUndefined();

    await apply(entity, upsert('x1', { updated_at: 500 }));
    expect(row(table, 'x1')).toMatchObject({
      _deleted: 0,
      _sync_status: 'synced',
      _server_updated_at: 500,
      _local_updated_at: 500,
    });
  });

  it('soft-deletes with the change time, and a later upsert revives the row', async () => {
    await apply(entity, upsert('x1', { updated_at: 500 }));
    twin.db.prepare(`UPDATE ${table} SET _sync_status = 'pending' WHERE id = 'x1'`).run();

    await apply(entity, deletion('x1', 700));
    expect(row(table, 'x1')).toMatchObject({
      _deleted: 1,
      _sync_status: 'synced',
      _server_updated_at: 700,
    });

    await apply(entity, upsert('x1', { updated_at: 800 }));
    expect(row(table, 'x1')).toMatchObject({
      _deleted: 0,
      _sync_status: 'synced',
      _server_updated_at: 800,
    });
  });

  it('skips changes without a snapshot and uses the change id when the snapshot has none', async () => {
    await apply(
      entity,
      { entity_id: 'x2', op_type: 'update' },
      { entity_id: 'x3', op_type: 'create', snapshot: { updated_at: 5 } },
    );
    expect(row(table, 'x2')).toBeUndefined();
    expect(row(table, 'x3')).toMatchObject({ _deleted: 0 });
  });
});

// The upserts replace whole rows: a column left out would be wiped by every pull.
it('writes every column of each table it upserts', () => {
  const statements = syncHandlers.entities.flatMap((entity) =>
    syncHandlers
      .find(entity)!
      .statements([upsert('x1', { variants: [{ id: 'v1' }], products: [{ product_id: 'p' }] })]),
  );
  const written = new Map<string, string[]>();
  for (const { query } of statements) {
    const m = /^INSERT OR REPLACE INTO (\w+) \(([^)]*)\)/.exec(query);
    if (m) written.set(m[1], m[2].split(', ').sort());
  }
  expect([...written.keys()].sort()).toEqual([...syncHandlers.entities, 'product_variants'].sort());
  for (const [table, columns] of written) {
    const info = all(`PRAGMA table_info(${table})`).map((c) => c.name);
    expect(columns, table).toEqual(info.sort());
  }
});

describe('conversions', () => {
  it.each<[string, string, Record<string, unknown>, unknown]>([
    // text
    ['users', 'name', { name: 42 }, '42'],
    ['users', 'name', { name: null }, null],
    ['users', 'email', {}, null],
    ['shops', 'company_id', {}, ''],
    ['shops', 'company_id', { company_id: 7 }, '7'],
    // number
    ['taxes', 'rate', { rate: '19.25' }, 19.25],
    ['taxes', 'rate', { rate: '' }, null],
    ['taxes', 'rate', { rate: 'dix' }, null],
    ['taxes', 'fixed_amount', { fixed_amount: 150 }, 150],
    ['products', 'price', { price: 12.5 }, 12.5],
    ['users', 'created_at', { created_at: '1700000000000' }, 1_700_000_000_000],
    // flag
    ['taxes', 'is_active', {}, 0],
    ['taxes', 'is_active', { is_active: '0' }, 1],
    ['taxes', 'is_active', { is_active: true }, 1],
    ['taxes', 'is_withholding', { is_withholding: 0 }, 0],
    ['taxes', 'is_withholding', { is_withholding: '' }, 0],
    ['discounts', 'active', { active: false }, 0],
    // JSON object
    [
      'companies',
      'settings',
      { settings: { 'cash_control.enabled': true } },
      '{"cash_control.enabled":true}',
    ],
    [
      'companies',
      'variables',
      { variables: { order: { allow_negative_stocks: 1 } } },
      '{"order":{"allow_negative_stocks":1}}',
    ],
    ['companies', 'variables', { variables: 'yes' }, null],
    [
      'users',
      'permissions',
      { permissions: ['cash_registers.open', '*'] },
      '["cash_registers.open","*"]',
    ],
    ['users', 'permissions', { permissions: { all: true } }, null],
    // defaults of their own
    ['treasury_accounts', 'shop_id', { shop_id: '' }, null],
    ['treasury_accounts', 'type', { type: 'cash' }, 'cash'],
    ['treasury_accounts', 'label', { name: 'Caisse 1' }, 'Caisse 1'],
    ['treasury_accounts', 'label', {}, ''],
    ['discounts', 'public_status', {}, 'published'],
    ['discounts', 'public_status', { public_status: 'draft' }, 'draft'],
    ['products', 'menus', { menus: [] }, null],
    ['products', 'menus', { menus: [{ id: 'm1' }] }, '[{"id":"m1"}]'],
    ['products', 'is_active', {}, 0],
    // orders: unusable numbers are 0, unusable times are now
    ['orders', 'amount', { amount: '' }, 0],
    ['orders', 'amount', { amount: 'n/a' }, 0],
    ['orders', 'amount', { amount: '1500.5' }, 1500.5],
    ['orders', 'created_at', { created_at: 0 }, NOW],
    ['orders', 'created_at', { created_at: '2024-05-01' }, NOW],
    ['orders', 'updated_at', { updated_at: 1234 }, 1234],
    ['orders', 'reference', {}, 'x1'],
    ['orders', 'status', {}, 'pending'],
    ['orders', 'source', {}, 'Online'],
    ['orders', 'shop_id', {}, ''],
    ['orders', 'metadata', { metadata: ['a'] }, '["a"]'],
  ])('%s.%s from %j is %j', async (entity, column, fields, expected) => {
    await apply(entity, upsert('x1', fields));
    expect(row(entity, 'x1')?.[column]).toEqual(expected);
  });
});

describe('image rule', () => {
  it.each<[string, Record<string, unknown>, string | null, string | null, string | null]>([
    ['a text entry, trimmed', { medias: ['  /m/a.jpg '] }, '/m/a.jpg', null, '10'],
    ['a blank text entry', { image: '   ' }, null, null, '10'],
    ['thumb equal to url', { medias: [{ thumb: '/t.jpg', url: '/t.jpg' }] }, '/t.jpg', null, '10'],
    ['only a url', { medias: [{ url: '/full.jpg' }] }, '/full.jpg', '/full.jpg', '10'],
    [
      'blank keys skipped, entry version first',
      { medias: [{ thumb: ' ', micro: '/micro.jpg', link: '/link.jpg', updated_at: 5 }] },
      '/micro.jpg',
      '/link.jpg',
      '5',
    ],
    [
      'the entry id as version',
      { medias: [], preview_image: null, image: { src: '/s.png', id: 'img9' } },
      '/s.png',
      '/s.png',
      'img9',
    ],
    ['the first media only', { medias: [null, '/second.jpg'] }, null, null, '10'],
    ['a number entry', { media: 42 }, null, null, '10'],
    ['no media, camel-case time', { updated_at: null, updatedAt: 'v2' }, null, null, 'v2'],
  ])('%s', async (_, fields, url, fallback, version) => {
    await apply('products', upsert('p1', { updated_at: 10, ...fields }));
    expect(row('products', 'p1')).toMatchObject({
      image_url: url,
      image_fallback_url: fallback,
      image_version: version,
    });
  });
});

describe('product links and variants', () => {
  const links = (table: string, id: string) =>
    all(`SELECT * FROM ${table} WHERE product_id = ? ORDER BY 2`, id).map(
      (r) => Object.values(r)[1],
    );
  const variants = (productId: string) =>
    all(
      'SELECT id, _deleted FROM product_variants WHERE product_id = ? ORDER BY id',
      productId,
    ).map((r) => `${r.id}:${r._deleted}`);

  it.each<[string, Record<string, unknown>, string, string[]]>([
    [
      'shop_ids first',
      { shop_ids: ['s2', 's1'], shop_id: 's9', company_id: 'c1' },
      's2',
      ['s1', 's2'],
    ],
    ['nulls and blanks dropped', { shop_ids: [null, '', 's3', 's3'] }, 's3', ['s3']],
    ['shop_id without shop_ids', { shop_id: 's9', company_id: 'c1' }, 's9', []],
    ['company id as last resort', { company_id: 'c1' }, 'c1', []],
    ['nothing at all', {}, '', []],
  ])('main shop and shop links: %s', async (_, fields, shopId, shopLinks) => {
    await apply('products', upsert('p1', { shop_ids: ['old'], collection_ids: ['k0'] }));
    await apply('products', upsert('p1', fields));
    expect(row('products', 'p1')?.shop_id).toBe(shopId);
    expect(links('product_shops', 'p1')).toEqual(shopLinks);
    expect(links('product_collections', 'p1')).toEqual([]);
  });

  it('replaces collection links, and a collection deletion drops its links', async () => {
    await apply('products', upsert('p1', { collection_ids: ['k1', 'k2'] }));
    await apply('products', upsert('p2', { collection_ids: ['k1'] }));
    await apply('products', upsert('p1', { collection_ids: ['k2', 'k3'] }));
    expect(links('product_collections', 'p1')).toEqual(['k2', 'k3']);

    await apply('collections', upsert('k1'), deletion('k1'));
    expect(links('product_collections', 'p2')).toEqual([]);
    expect(links('product_collections', 'p1')).toEqual(['k2', 'k3']);
  });

  it('upserts variants and retires those a later snapshot no longer lists', async () => {
    const v = (id: string, fields: Record<string, unknown> = {}) => ({
      id,
      product_id: 'p1',
      ...fields,
    });
    await apply('products', upsert('p1', { variants: [v('v1'), v('v2'), v('v3')] }));
    await apply('products', upsert('p2', { variants: [{ id: 'w1', product_id: 'p2' }] }));
    await apply('products', upsert('p1', { variants: [v('v3'), v('v1'), { title: 'no id' }] }));
    expect(variants('p1')).toEqual(['v1:0', 'v2:1', 'v3:0']);

    await apply('products', upsert('p1', { variants: [v('v2')] }));
    expect(variants('p1')).toEqual(['v1:1', 'v2:0', 'v3:1']);

    await apply('products', upsert('p1', {}));
    expect(variants('p1')).toEqual(['v1:1', 'v2:1', 'v3:1']);
    expect(variants('p2')).toEqual(['w1:0']);
  });

  it('maps a variant with its own image and the owner as product when it names none', async () => {
    await apply(
      'products',
      upsert('p1', {
        variants: [
          {
            id: 'v1',
            company_id: 'c1',
            title: 'Grand',
            price: '2500',
            sku: 'SKU-1',
            barcode: 2000000000015,
            options: [0, 1],
            follow_stock: true,
            stock_quantity: 4.5,
            quantity_alert: null,
            position: 2,
            service: { id: 'srv', duration_minutes: 30 },
            medias: [{ thumbnail: '/v1-t.jpg', original_url: '/v1.jpg', id: 'm1' }],
            updated_at: 77,
          },
        ],
      }),
    );
    expect(row('product_variants', 'v1')).toMatchObject({
      product_id: 'p1',
      company_id: 'c1',
      title: 'Grand',
      price: 2500,
      sku: 'SKU-1',
      barcode: '2000000000015',
      options: '[0,1]',
      follow_stock: 1,
      stock_quantity: 4.5,
      quantity_alert: null,
      position: 2,
      service: '{"id":"srv","duration_minutes":30}',
      image_url: '/v1-t.jpg',
      image_fallback_url: '/v1.jpg',
      image_version: 'm1',
      _server_updated_at: 77,
      _deleted: 0,
    });
  });

  it('a product deletion retires its variants and drops its links', async () => {
    await apply(
      'products',
      upsert('p1', {
        shop_ids: ['s1'],
        collection_ids: ['k1'],
        variants: [{ id: 'v1', product_id: 'p1', updated_at: 3 }],
      }),
    );
    await apply('products', deletion('p1', 50));
    expect(row('products', 'p1')).toMatchObject({ _deleted: 1, _server_updated_at: 50 });
    expect(row('product_variants', 'v1')).toMatchObject({ _deleted: 1, _server_updated_at: 3 });
    expect(links('product_shops', 'p1')).toEqual([]);
    expect(links('product_collections', 'p1')).toEqual([]);
  });
});

describe('discount shops', () => {
  const shops = (id: string) =>
    all('SELECT shop_id FROM discount_shops WHERE discount_id = ? ORDER BY shop_id', id).map(
      (r) => r.shop_id,
    );

  it('are replaced by every upsert and dropped by a deletion', async () => {
    await apply(
      'discounts',
      upsert('d1', { shop_ids: ['s1', 's2'] }),
      upsert('d2', { shop_ids: ['s1'] }),
    );
    await apply('discounts', upsert('d1', { shop_ids: ['s3', null] }));
    expect(shops('d1')).toEqual(['s3']);
    await apply('discounts', upsert('d1', { shop_ids: 's1' }));
    expect(shops('d1')).toEqual([]);
    await apply('discounts', deletion('d2'));
    expect(shops('d2')).toEqual([]);
  });
});

describe('orders', () => {
  const lines = (orderId: string) =>
    all(
      'SELECT id, product_id, variant_id, title, price, quantity, metadata, created_at ' +
        'FROM order_products WHERE order_id = ? ORDER BY id',
      orderId,
    );

  it('turns every usable element of products into a line', async () => {
    await apply(
      'orders',
      upsert('o1', {
        created_at: 1000,
        products: [
          {
            id: 'l1',
            product_id: 'p1',
            variant_id: 'v1',
            title: 'Café',
            price: '1.5',
            quantity: 2,
          },
          { product_id: 'p2', price: 'gratuit' },
          { id: 'l3', product_id: '' },
          'p4',
          null,
        ],
      }),
    );
    expect(lines('o1')).toEqual([
      {
        id: 'generated-1',
        product_id: 'p2',
        variant_id: 'p2',
        title: null,
        price: 0,
        quantity: 0,
        metadata: null,
        created_at: 1000,
      },
      {
        id: 'l1',
        product_id: 'p1',
        variant_id: 'v1',
        title: 'Café',
        price: 1.5,
        quantity: 2,
        metadata: null,
        created_at: 1000,
      },
    ]);
  });

  it('replaces the lines of a later snapshot, and keeps them when it has none or on deletion', async () => {
    await apply(
      'orders',
      upsert('o1', {
        products: [
          { id: 'l1', product_id: 'p1' },
          { id: 'l2', product_id: 'p2' },
        ],
      }),
    );
    await apply(
      'orders',
      upsert('o1', { products: [{ id: 'l2', product_id: 'p2', quantity: 3 }] }),
    );
    expect(lines('o1').map((l) => `${l.id}×${l.quantity}`)).toEqual(['l2×3']);

    await apply('orders', upsert('o1', { products: [] }));
    await apply('orders', upsert('o1', { products: 'none' }));
    await apply('orders', deletion('o1'));
    expect(lines('o1').map((l) => l.id)).toEqual(['l2']);
  });

  it('keeps the stored metadata when a later snapshot has none', async () => {
    await apply('orders', upsert('o1', { metadata: { channel: 'web' } }));
    await apply('orders', upsert('o1', { metadata: null, status: 'paid' }));
    expect(row('orders', 'o1')).toMatchObject({ metadata: '{"channel":"web"}', status: 'paid' });
    await apply('orders', upsert('o1', { metadata: { channel: 'pos' } }));
    expect(row('orders', 'o1')?.metadata).toBe('{"channel":"pos"}');
  });
});

describe('a page written in bulk', () => {
  const one = (query: string) => twin.db.prepare(query).pluck().all();

  it.each<[string, string, SyncChange[], string, unknown[]]>([
    [
      'a customer upserted, deleted and upserted again',
      'customers',
      [upsert('k1', { name: 'A' }), deletion('k1'), upsert('k2'), upsert('k1', { name: 'B' })],
      "SELECT id || ':' || ifnull(name, '-') || ':' || _deleted FROM customers ORDER BY id",
      ['k1:B:0', 'k2:-:0'],
    ],
    [
      'a customer upserted then deleted',
      'customers',
      [upsert('k1', { name: 'A' }), deletion('k1', 5)],
      "SELECT id || ':' || name || ':' || _deleted || ':' || _server_updated_at FROM customers",
      ['k1:A:1:5'],
    ],
    [
      'an order with lines, then without',
      'orders',
      [
        upsert('o1', { products: [{ id: 'l1', product_id: 'p1' }] }),
        upsert('o1', { products: [] }),
        upsert('o2', { products: [{ id: 'l2', product_id: 'p2' }] }),
        upsert('o2', { products: [{ id: 'l3', product_id: 'p3' }] }),
      ],
      "SELECT order_id || ':' || id FROM order_products ORDER BY id",
      ['o1:l1', 'o2:l3'],
    ],
    [
      'a product whose second snapshot drops a variant',
      'products',
      [
        upsert('p1', { variants: [{ id: 'v1' }, { id: 'v2' }] }),
        upsert('p2', { variants: [{ id: 'w1' }] }),
        upsert('p1', { variants: [{ id: 'v2' }] }),
      ],
      "SELECT id || ':' || product_id || ':' || _deleted FROM product_variants ORDER BY id",
      ['v1:p1:1', 'v2:p1:0', 'w1:p2:0'],
    ],
  ])('as change after change: %s', async (_, entity, changes, query, expected) => {
    await apply(entity, ...changes);
    expect(one(query)).toEqual(expected);
  });

  it('splits a page larger than one statement holds', async () => {
    const page = (variantCount: number) =>
      Array.from({ length: 600 }, (_, n) =>
        upsert(`p${n}`, {
          shop_ids: ['s1', 's2'],
          collection_ids: [`k${n % 3}`],
          variants: Array.from({ length: variantCount }, (_, v) => ({ id: `v${n}-${v}` })),
        }),
      );
    await apply('products', ...page(3));
    expect(one('SELECT COUNT(*) FROM products')).toEqual([600]);
    expect(one('SELECT COUNT(*) FROM product_shops')).toEqual([1200]);
    expect(one('SELECT COUNT(*) FROM product_collections')).toEqual([600]);
    expect(one('SELECT COUNT(*) FROM product_variants WHERE _deleted = 0')).toEqual([1800]);

    await apply('products', ...page(2));
    expect(one('SELECT COUNT(*) FROM product_variants WHERE _deleted = 1')).toEqual([600]);
    expect(one("SELECT _deleted FROM product_variants WHERE id = 'v599-2'")).toEqual([1]);
  });
});
