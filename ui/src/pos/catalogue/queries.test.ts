import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { sqlTwinAccess, setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { assetUrl } from '../../media';
import {
  findByBarcode,
  hasTrigramRun,
  trigramQuery,
  loadCatalogue,
  loadCatalogueRows,
  loadCollections,
  keptCollections,
} from './queries';
import { generateCatalogue } from './testing/generateCatalogue';
import { refreshSearchIndex, searchIndexPending } from '../../data';
import { referenceCatalogueSql } from './testing/referenceCatalogue';

// Each suite below opens its own twin; the helpers follow whichever is open.
const { twin, db } = sqlTwinAccess();

interface P {
  id: string;
  title?: string | null;
  shop?: string;
  price?: number | null;
  sku?: string | null;
  barcode?: string | null;
  active?: 0 | 1;
  deleted?: 0 | 1;
  image?: string | null;
  menus?: string | null;
  type?: string | null;
}

interface V {
  id: string;
  product: string;
  title?: string | null;
  price?: number | null;
  sku?: string | null;
  barcode?: string | null;
  follow?: 0 | 1;
  stock?: number | null;
  position?: number | null;
  image?: string | null;
  deleted?: 0 | 1;
  service?: string | null;
}

function product(p: P) {
  twin.db
    .prepare(
      `INSERT OR REPLACE INTO products (id, shop_id, title, price, sku, barcode, is_active, _deleted,
         image_url, menus, type, description)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'desc')`,
    )
    .run(
      p.id,
      p.shop ?? 's1',
      p.title === undefined ? p.id : p.title,
      p.price ?? null,
      p.sku ?? null,
      p.barcode ?? null,
      p.active ?? 1,
      p.deleted ?? 0,
      p.image ?? null,
      p.menus ?? null,
      p.type ?? null,
    );
}

function variant(v: V) {
  twin.db
    .prepare(
      `INSERT OR REPLACE INTO product_variants (id, product_id, company_id, title, price, sku,
         barcode, follow_stock, stock_quantity, position, image_url, _deleted, service)
       VALUES (?, ?, 'cmp', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      v.id,
      v.product,
      v.title === undefined ? v.id : v.title,
      v.price ?? null,
      v.sku ?? null,
      v.barcode ?? null,
      v.follow ?? 0,
      v.stock ?? null,
      v.position ?? null,
      v.image ?? null,
      v.deleted ?? 0,
      v.service ?? null,
    );
}

function media(url: string, path: string, status = 'ready') {
  twin.db
    .prepare(
      `INSERT INTO media_cache (source_url, local_path, status, updated_at) VALUES (?, ?, ?, 0)`,
    )
    .run(url, path, status);
}

const ids = async (search = '', shop = '', collection: string | null = null) =>
  (await loadCatalogue(db, search, shop, collection)).map((r) => r.id);

describe('loadCatalogue against the plain statement', () => {
  setupSqlTwin({ perSuite: true });
  beforeAll(() => {
    generateCatalogue(twin.db, { products: 1500, variantsPerProduct: 3 });
  }, 60_000);

  const searches = [
    '',
    'a',
    'sa',
    'sav',
    'SAVON',
    '  savon  ',
    'n° 1',
    '100%',
    'du_t',
    '%',
    '_',
    'é',
    'É',
    'ème',
    '2000000000',
    'sku-1',
    'format 2',
    'ULTRA',
    'xyz',
    'Default',
    'sav%mat',
    'savon"',
    'OR',
  ];
  const filters: [string, string | null][] = [
    ['', null],
    ['shp_2', null],
    ['', 'c1'],
    ['', 'c2'],
    ['shp_1', 'c4'],
  ];
  // 0 always scans in title order; a large limit always sorts the candidates; 300 mixes both.
  const plans = [0, 300, 1_000_000];

  async function compareAll(shop: string, collection: string | null) {
    for (const search of searches) {
      const ref = referenceCatalogueSql(search, shop, collection);
      const expected = twin.db.prepare(ref.query).all(...ref.values) as {
        id: string;
        local_path: string | null;
      }[];
      for (const plan of plans) {
        const rows = await loadCatalogueRows(
          db,
          { search, shopId: shop, collectionId: collection },
          plan,
        );
        expect(
          rows.map((r) => [r.id, r.local_path]),
          `search ${JSON.stringify(search)}, candidate limit ${plan}`,
        ).toEqual(expected.map((r) => [r.id, r.local_path]));
      }
    }
  }

  // Hundreds of reads each: slow on a busy machine.
  const SLOW = 180_000;

  it(
    'gives the same rows while the search index is behind',
    async () => {
      expect(await searchIndexPending(db)).toBe(true);
      await compareAll('', null);
    },
    SLOW,
  );

  it.each(filters)(
    'shop %j, collection %j: every search and plan gives the same rows',
    async (shop, collection) => {
      await refreshSearchIndex(db, 700);
      expect(await searchIndexPending(db)).toBe(false);
      await compareAll(shop, collection);
    },
    SLOW,
  );

  it('is exercised where it matters: capped, uncapped and empty results', async () => {
    expect(await ids()).toHaveLength(500);
    expect((await ids('n° 14')).length).toBeGreaterThan(0);
    expect((await ids('n° 14')).length).toBeLessThan(500);
    expect(await ids('xyz')).toEqual([]);
  });

  // Last: it changes the suite's catalogue.
  it(
    'gives the same rows with documents written by slices since the index was built whole',
    async () => {
      await refreshSearchIndex(db);
      // Renamed to sort first, and variants renamed to match other searches.
      twin.db.exec(`UPDATE products SET title = 'A ' || title WHERE rowid % 40 = 0;
        UPDATE product_variants SET title = title || ' savon' WHERE rowid % 97 = 0`);
      await refreshSearchIndex(db);
      expect(await searchIndexPending(db)).toBe(false);
      const unranked = twin.db
        .prepare(`SELECT count(*) AS n FROM catalogue_search_keys WHERE doc_rowid >= (1 << 62)`)
        .get() as { n: number };
      expect(unranked.n).toBeGreaterThan(50);
      for (const [shop, collection] of filters.slice(0, 3)) await compareAll(shop, collection);
    },
    SLOW,
  );
});

describe('loadCatalogue rows', () => {
  setupSqlTwin();

  it('builds variant rows and product rows with their titles, prices and images', async () => {
    product({
      id: 'tee',
      title: ' T-shirt ',
      image: 'u/tee',
      menus: '[{"id":"m","name":"Taille"}]',
    });
    variant({
      id: 'tee-r',
      product: 'tee',
      title: 'Rouge',
      price: 10.5,
      follow: 1,
      stock: 3,
      position: 1,
      image: 'u/red',
      service: '{"id":"s"}',
    });
    variant({ id: 'tee-d', product: 'tee', title: 'T-shirt rouge', position: 2, image: '' });
    variant({ id: 'tee-x', product: 'tee', title: 'Gone', deleted: 1 });
    product({
      id: 'cap',
      title: 'Casquette',
      price: 2500,
      sku: 'CAP',
      barcode: '123',
      image: 'u/cap',
    });
    variant({ id: 'cap-x', product: 'cap', deleted: 1 });
    product({ id: 'one', title: 'Unique' });
    variant({ id: 'one-d', product: 'one', title: 'default title', price: null });
    media('u/red', '/m/red.png');
    media('u/tee', '/m/tee.png');
    media('u/cap', '/m/cap.png', 'error');

    const rows = await loadCatalogue(db);
    // The stored title sorts as it is, leading space included.
    expect(rows.map((r) => [r.id, r.title, r.variantTitle, r.price, r.imageSrc])).toEqual([
      ['tee-r', 'T-shirt - Rouge', 'Rouge', 10.5, assetUrl('/m/red.png')],
      ['tee-d', 'T-shirt rouge', 'T-shirt rouge', 0, assetUrl('/m/tee.png')],
      ['cap', 'Casquette', 'Casquette', 2500, null],
      ['one-d', 'Unique', 'Unique', 0, null],
    ]);
    const [red, , cap] = rows;
    expect(cap).toMatchObject({
      productId: 'cap',
      variantId: null,
      companyId: null,
      sku: 'CAP',
      barcode: '123',
      followStock: false,
      stockQuantity: null,
      service: null,
    });
    expect(red).toMatchObject({
      productId: 'tee',
      variantId: 'tee-r',
      companyId: 'cmp',
      productTitle: 'T-shirt',
      description: 'desc',
      followStock: true,
      stockQuantity: 3,
      menus: [{ id: 'm', name: 'Taille' }],
      service: { id: 's', professionals: [] },
    });
  });

  it('leaves out inactive and deleted products', async () => {
    product({ id: 'off', active: 0 });
    product({ id: 'gone', deleted: 1 });
    variant({ id: 'off-v', product: 'off' });
    product({ id: 'on' });
    expect(await ids()).toEqual(['on']);
  });

  it('puts every sellable row first, then by title ignoring case, then position', async () => {
    product({ id: 'a', title: 'abricot' });
    variant({ id: 'a-out', product: 'a', follow: 1, stock: 0 });
    product({ id: 'b', title: 'Banane' });
    variant({ id: 'b-2', product: 'b', position: 2 });
    variant({ id: 'b-1', product: 'b', position: 1 });
    variant({ id: 'b-0', product: 'b', position: null, follow: 1, stock: 1 });
    product({ id: 'c', title: 'citron' });
    variant({ id: 'c-neg', product: 'c', follow: 1, stock: -1 });
    variant({ id: 'c-null', product: 'c', follow: 1, stock: null });
    product({ id: 'Z', title: 'Zeste' });
    expect(await ids()).toEqual(['b-0', 'b-1', 'b-2', 'Z', 'a-out', 'c-neg', 'c-null']);
  });

  it('stops at 500 rows, cutting a product whose rows straddle the cap', async () => {
    // 166 products of 3 rows fill 498 places; the 7 rows of "p166" straddle the cap.
    const name = (i: number) => `p${String(i).padStart(3, '0')}`;
    twin.db.transaction(() => {
      for (let i = 0; i <= 166; i++) {
        product({ id: name(i) });
        const rows = i === 166 ? 7 : 3;
        for (let v = 0; v < rows; v++)
          variant({ id: `${name(i)}-${v}`, product: name(i), position: v });
      }
      product({ id: 'p999' });
    })();
    const shown = await ids();
    expect(shown).toHaveLength(500);
    expect(shown.slice(-3)).toEqual(['p165-2', 'p166-0', 'p166-1']);
    expect(await ids('p166')).toHaveLength(7);
  });

  it('cuts a run of equal titles in the order of positions, through the search index too', async () => {
    // 300 products of one title (in three letter cases), two rows each: 600 rows, cut at 500
    // inside the one title. The rows go by position first, whichever product they belong to.
    twin.db.transaction(() => {
      for (let i = 0; i < 300; i++) {
        const id = `t${String(i).padStart(3, '0')}`;
        product({ id, title: ['Même titre', 'MêME TITRE', 'même titre'][i % 3] });
        variant({ id: `${id}-b`, product: id, position: i % 2 });
        variant({ id: `${id}-a`, product: id, position: 1 - (i % 2) });
      }
      product({ id: 'z', title: 'Zèbre titre' });
    })();
    await refreshSearchIndex(db);
    for (const search of ['titre', '']) {
      const ref = referenceCatalogueSql(search, '', null);
      const expected = (twin.db.prepare(ref.query).all(...ref.values) as { id: string }[]).map(
        (r) => r.id,
      );
      expect(expected.slice(298, 302)).toEqual(['t298-b', 't299-a', 't000-a', 't001-b']);
      expect(await ids(search)).toEqual(expected);
    }
  });

  it('searches the four fields with LIKE between wildcards', async () => {
    product({ id: 'x1', title: 'Savon noir' });
    product({ id: 'x2', title: 'Thé', sku: 'TH-50' });
    product({ id: 'x3', title: 'Café' });
    variant({ id: 'x3-a', product: 'x3', title: 'Moulu', barcode: '4006381333931' });
    variant({ id: 'x3-b', product: 'x3', title: 'Grains', sku: 'cf-grain' });
    product({ id: 'x4', title: '50% de réduction' });
    const cases: [string, string[]][] = [
      ['SAVON', ['x1']],
      ['th-5', ['x2']],
      ['813339', ['x3-a']],
      ['GRAIN', ['x3-b']],
      ['caf', ['x3-a', 'x3-b']],
      ['CAFÉ', []],
      ['5_%', ['x4', 'x2']],
      ['s%n', ['x1']],
      ['   thé ', ['x2']],
    ];
    for (const [search, expected] of cases) {
      expect(await ids(search), search).toEqual(expected);
    }
  });

  it('keeps the rows of a shop: its own products and those linked to it', async () => {
    product({ id: 'own', shop: 's1' });
    product({ id: 'linked', shop: 's2' });
    product({ id: 'other', shop: 's2' });
    twin.db.prepare(`INSERT INTO product_shops VALUES ('linked', 's1')`).run();
    expect(await ids('', 's1')).toEqual(['linked', 'own']);
    expect(await ids('', 's2')).toEqual(['linked', 'other']);
  });

  it('filters a collection with its direct children only', async () => {
    twin.db.exec(`INSERT INTO collections (id, company_id, title, parent_collection_id) VALUES
      ('top', 'cmp', 'Top', NULL), ('child', 'cmp', 'Child', 'top'), ('grand', 'cmp', 'Grand', 'child')`);
    for (const [p, c] of [
      ['a', 'top'],
      ['b', 'child'],
      ['c', 'grand'],
      ['d', null],
    ]) {
      product({ id: p! });
      if (c) twin.db.prepare('INSERT INTO product_collections VALUES (?, ?)').run(p, c);
    }
    expect(await ids('', '', 'top')).toEqual(['a', 'b']);
    expect(await ids('', '', 'child')).toEqual(['b', 'c']);
  });

  it('keeps the search index in step with replaced, updated and deleted rows', async () => {
    product({ id: 'p', title: 'Ancien nom' });
    variant({ id: 'v', product: 'p', title: 'Bleu' });
    // Enough others that two ids behind are caught up by slices, not by building it whole.
    for (let i = 0; i < 20; i++) product({ id: `q${i}`, title: 'Autre' });
    // Built whole the first time: every document.
    expect(await refreshSearchIndex(db)).toBe(21);
    // The pull replaces whole rows.
    product({ id: 'p', title: 'Nouveau nom' });
    variant({ id: 'v', product: 'p', title: 'Vert' });
    twin.db.prepare(`UPDATE product_variants SET sku = 'SKU-ROUGE' WHERE id = 'v'`).run();
    expect(await searchIndexPending(db)).toBe(true);
    // One product noted, for its own row and its variant's.
    expect(await refreshSearchIndex(db, 1)).toBe(1);
    expect(await searchIndexPending(db)).toBe(false);
    expect(await ids('ancien')).toEqual([]);
    expect(await ids('bleu')).toEqual([]);
    expect(await ids('nouveau')).toEqual(['v']);
    expect(await ids('vert')).toEqual(['v']);
    expect(await ids('rouge')).toEqual(['v']);
    twin.db.prepare(`DELETE FROM product_variants WHERE id = 'v'`).run();
    expect(await refreshSearchIndex(db)).toBe(1);
    expect(await ids('vert')).toEqual([]);
    const counts = twin.db
      .prepare(
        `SELECT (SELECT count(*) FROM catalogue_search) AS docs,
                (SELECT count(*) FROM catalogue_search_keys) AS keys`,
      )
      .get();
    expect(counts).toEqual({ docs: 21, keys: 21 });
  });

  it('notes upserted rows for the index, twice before it catches up, whatever the statement', async () => {
    product({ id: 'p', title: 'Savon' });
    variant({ id: 'v', product: 'p', title: 'Lavande' });
    await refreshSearchIndex(db);
    for (const [title, shade] of [
      ['Savon noir', 'Citron'],
      ['Savon blanc', 'Menthe'],
    ]) {
      twin.db
        .prepare(
          `INSERT INTO products (id, shop_id, title, is_active, _deleted, description)
           VALUES ('p', 's1', ?, 1, 0, 'desc') ON CONFLICT (id) DO UPDATE SET title = excluded.title`,
        )
        .run(title);
      twin.db
        .prepare(
          `INSERT INTO product_variants (id, product_id, company_id, title, _deleted)
           VALUES ('v', 'p', 'cmp', ?, 0) ON CONFLICT (id) DO UPDATE SET title = excluded.title`,
        )
        .run(shade);
    }
    expect(await refreshSearchIndex(db)).toBe(1);
    expect(await ids('noir')).toEqual([]);
    expect(await ids('citron')).toEqual([]);
    expect(await ids('blanc')).toEqual(['v']);
    expect(await ids('menthe')).toEqual(['v']);
  });
});

describe('findByBarcode', () => {
  setupSqlTwin({ perSuite: true });
  beforeAll(() => {
    product({ id: 'plain', barcode: '111', shop: 's1' });
    product({ id: 'multi', barcode: '222', shop: 's1' });
    variant({ id: 'multi-a', product: 'multi', barcode: '333' });
    variant({ id: 'multi-b', product: 'multi', barcode: 'AbC', follow: 1, stock: 0 });
    product({ id: 'dup', barcode: '444', shop: 's2' });
    variant({ id: 'dup-v', product: 'other', barcode: '444' });
    product({ id: 'other', shop: 's2' });
    product({ id: 'off', barcode: '555', active: 0 });
  });

  it.each([
    ['111', '', 'plain'],
    ['111', 's1', 'plain'],
    ['111', 's2', null],
    ['222', '', null],
    ['333', '', 'multi-a'],
    ['AbC', '', 'multi-b'],
    ['abc', '', null],
    [' 111', '', null],
    ['444', '', 'dup-v'],
    ['555', '', null],
    ['11', '', null],
  ])('%j in shop %j finds %j', async (code, shop, expected) => {
    expect((await findByBarcode(db, code, shop))?.id ?? null).toBe(expected);
  });
});

describe('loadCollections', () => {
  setupSqlTwin({ perSuite: true });
  beforeAll(() => {
    twin.db
      .exec(`INSERT INTO collections (id, company_id, title, parent_collection_id, image_url, _deleted) VALUES
      ('b', 'cmp', 'boissons', NULL, 'img', 0), ('a', 'cmp', 'Alimentation', NULL, NULL, 0),
      ('c', 'cmp', '', 'a', NULL, 0), ('x', 'cmp', 'Supprimée', NULL, NULL, 1),
      ('o', 'other', 'Autre', NULL, NULL, 0)`);
    product({ id: 'p1', shop: 's1' });
    product({ id: 'p2', shop: 's2' });
    product({ id: 'p3', shop: 's2', active: 0 });
    twin.db.exec(`INSERT INTO product_shops VALUES ('p2', 's3');
      INSERT INTO product_collections VALUES ('p1', 'a'), ('p2', 'a'), ('p3', 'a'), ('p2', 'c')`);
  });

  it.each([
    ['', { a: 2, b: 0, c: 1 }],
    ['s1', { a: 1, b: 0, c: 0 }],
    ['s3', { a: 1, b: 0, c: 1 }],
  ])('counts per shop %j', async (shop, counts) => {
    const collections = await loadCollections(db, 'cmp', shop);
    // The empty title sorts first, as stored.
    expect(collections.map((c) => c.id)).toEqual(['c', 'a', 'b']);
    expect(Object.fromEntries(collections.map((c) => [c.id, c.productsCount]))).toEqual(counts);
    expect(collections[0]).toMatchObject({ title: 'Collection', parentId: 'a' });
    expect(collections[2]).toMatchObject({ title: 'boissons', parentId: null, imageUrl: 'img' });
  });
});

describe('keptCollections', () => {
  setupSqlTwin();
  beforeEach(() => {
    twin.db.exec(`INSERT INTO collections (id, company_id, title, parent_collection_id) VALUES
      ('a', 'cmp', 'Alimentation', NULL), ('b', 'cmp', 'Boissons', NULL), ('c', 'cmp', 'Café', 'a');
      INSERT INTO product_collections VALUES ('p1', 'a'), ('p2', 'a'), ('p3', 'c')`);
    product({ id: 'p1', shop: 's1' });
    product({ id: 'p2', shop: 's2' });
    product({ id: 'p3', shop: 's1' });
    variant({ id: 'v1', product: 'p1', follow: 1, stock: 5 });
  });
  const selects = () => twin.bridge.calls.filter((c) => c.name === 'sql|select').length;

  // Each change below alters the counts of shop s1, or their list.
  it.each([
    [
      'a product made inactive by a pull',
      `INSERT INTO products (id, shop_id, is_active) VALUES ('p1', 's1', 0)
       ON CONFLICT (id) DO UPDATE SET is_active = excluded.is_active`,
    ],
    ['a product deleted', `UPDATE products SET _deleted = 1 WHERE id = 'p3'`],
    ['a product removed', `DELETE FROM products WHERE id = 'p1'`],
    ['a product moved to the shop', `UPDATE products SET shop_id = 's1' WHERE id = 'p2'`],
    ['a product linked to the shop', `INSERT INTO product_shops VALUES ('p2', 's1')`],
    [
      'the links of a product replaced',
      `DELETE FROM product_collections WHERE product_id = 'p1';
       INSERT INTO product_collections VALUES ('p1', 'b')`,
    ],
    [
      'a new product',
      `INSERT INTO products (id, shop_id) VALUES ('p4', 's1');
       INSERT INTO product_collections VALUES ('p4', 'b')`,
    ],
    ['a collection renamed', `UPDATE collections SET title = 'Zèbre' WHERE id = 'a'`],
    ['a collection deleted', `UPDATE collections SET _deleted = 1 WHERE id = 'b'`],
  ])('counts again after %s', async (_, change) => {
    const kept = keptCollections();
    const before = await kept(db, 'cmp', 's1');
    twin.db.exec(change);
    const after = await kept(db, 'cmp', 's1');
    const fresh = await loadCollections(db, 'cmp', 's1');
    expect(fresh).not.toEqual(before);
    expect(after).toEqual(fresh);
  });

  it.each([
    ['a sale’s stock', `UPDATE product_variants SET stock_quantity = 4 WHERE id = 'v1'`],
    ['a product renamed', `UPDATE products SET title = 'Autre' WHERE id = 'p1'`],
    [
      'a pull rewriting a product as it was',
      `INSERT INTO products (id, shop_id, is_active, _deleted) VALUES ('p1', 's1', 1, 0)
       ON CONFLICT (id) DO UPDATE SET shop_id = excluded.shop_id, is_active = excluded.is_active,
         _deleted = excluded._deleted`,
    ],
  ])('answers from memory with one small read after %s', async (_, change) => {
    const kept = keptCollections();
    const before = await kept(db, 'cmp', 's1');
    twin.db.exec(change);
    const reads = selects();
    expect(await kept(db, 'cmp', 's1')).toBe(before);
    expect(selects() - reads).toBe(1);
    expect(await loadCollections(db, 'cmp', 's1')).toEqual(before);
  });

  it('keeps each shop’s counts apart', async () => {
    const kept = keptCollections();
    const s1 = await kept(db, 'cmp', 's1');
    const s2 = await kept(db, 'cmp', 's2');
    expect(s1).not.toEqual(s2);
    expect(await kept(db, 'cmp', 's1')).toBe(s1);
    expect(await kept(db, 'cmp', 's2')).toBe(s2);
  });
});

describe('the trigram index query', () => {
  it.each([
    ['abc', '"abc"'],
    ['ab', ''],
    [' ab ', ''],
    ['a%bc', ''],
    ['a_bcd', '"bcd"'],
    ['été', '"été"'],
    ['sav%art', '"sav" AND "art"'],
    ['savon', '"sav" AND "avo" AND "von"'],
    ['aaaa', '"aaa"'],
    ['a"b"', '"a""b" AND """b"""'],
  ])('%j → %j', (search, expected) => {
    expect(trigramQuery(search)).toBe(expected);
    expect(hasTrigramRun(search)).toBe(expected !== '');
  });
});
