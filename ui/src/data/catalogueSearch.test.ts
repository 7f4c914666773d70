import { describe, expect, it } from 'vitest';
import {
  catchUpSearchIndex,
  refreshSearchIndex,
  searchIndexPending,
  TITLE_GROUP_BITS,
} from './catalogueSearch';
import { setupSqlTwin } from './testing/setupSqlTwin';

const { twin, db } = setupSqlTwin();

// Forty products of two variants each.
function seed() {
  const product = twin.db.prepare(
    `INSERT INTO products (id, shop_id, title, sku) VALUES (?, 's1', ?, ?)`,
  );
  const variant = twin.db.prepare(
    `INSERT INTO product_variants (id, product_id, title, barcode) VALUES (?, ?, ?, ?)`,
  );
  twin.db.transaction(() => {
    for (let i = 0; i < 40; i++) {
      product.run(`p${i}`, `Savon n° ${i}`, `SKU-${i}`);
      for (let v = 0; v < 2; v++) variant.run(`p${i}-${v}`, `p${i}`, `Format ${v}`, `20${i}${v}`);
    }
  })();
}

const noted = () =>
  (twin.db.prepare('SELECT count(*) AS n FROM catalogue_search_pending').get() as { n: number }).n;

// Products whose document holds every trigram of the text.
const found = (text: string) =>
  twin.db
    .prepare(
      `SELECT k.id FROM catalogue_search s JOIN catalogue_search_keys k ON k.doc_rowid = s.rowid
       WHERE s.catalogue_search MATCH ? ORDER BY k.id`,
    )
    .all(
      Array.from({ length: text.length - 2 }, (_, i) => `"${text.slice(i, i + 3)}"`).join(' AND '),
    )
    .map((r) => (r as { id: string }).id);

const rename = (ids: number[], title: string) => {
  for (const i of ids) {
    twin.db.prepare('UPDATE products SET title = ? WHERE id = ?').run(`${title} ${i}`, `p${i}`);
  }
};

describe('the catalogue search index', () => {
  it('notes nothing before it is first built, then is built whole, one document a product', async () => {
    seed();
    expect(noted()).toBe(0);
    expect(await searchIndexPending(db)).toBe(true);

    expect(await refreshSearchIndex(db)).toBe(40);
    expect(await searchIndexPending(db)).toBe(false);
    expect(found('sku-17')).toEqual(['p17']);
    // A variant's text is in its product's document.
    expect(found('20171')).toEqual(['p17']);
    // Built again whole, it holds each document once.
    twin.db.prepare(`UPDATE catalogue_search_state SET built = 0`).run();
    expect(await refreshSearchIndex(db)).toBe(40);
    expect(found('savon')).toHaveLength(40);
    twin.db.prepare(`UPDATE product_variants SET barcode = '999' WHERE id = 'p17-1'`).run();
    expect(noted()).toBe(1);
    await refreshSearchIndex(db);
    expect(found('20171')).toEqual([]);
  });

  it('keys the documents in title order, ties of title (ignoring case) sharing a group', async () => {
    const titles: [string, string | null][] = [
      ['b', 'savon'],
      ['a', 'Savon'],
      ['c', null],
      ['d', 'Bougie'],
      ['e', 'SAVON'],
      ['f', 'thé'],
    ];
    for (const [id, title] of titles) {
      twin.db
        .prepare(`INSERT INTO products (id, shop_id, title) VALUES (?, 's1', ?)`)
        .run(id, title);
    }
    await refreshSearchIndex(db);
    const keys = twin.db
      .prepare(
        `SELECT id, doc_rowid >> ${TITLE_GROUP_BITS} AS title_group FROM catalogue_search_keys
         ORDER BY doc_rowid >> ${TITLE_GROUP_BITS}, id`,
      )
      .all();
    expect(keys).toEqual([
      { id: 'c', title_group: 1 },
      { id: 'd', title_group: 2 },
      { id: 'a', title_group: 3 },
      { id: 'b', title_group: 3 },
      { id: 'e', title_group: 3 },
      { id: 'f', title_group: 6 },
    ]);
  });

  // Forty documents, slices of two: whole once one document in eight is noted or unranked.
  it.each([
    ['a slice noted', [], [3, 4], 2],
    ['more than a slice, a small share', [], [1, 2, 3], 3],
    ['a large share', [], [0, 1, 2, 3, 4], 40],
    ['a few noted beside documents written by slices before', [1, 2, 3], [4, 5], 40],
  ])('%s: catches up by slices or whole', async (_, earlier, renamed, answered) => {
    seed();
    await refreshSearchIndex(db);
    rename(earlier, 'Bougie');
    expect(await refreshSearchIndex(db, 2)).toBe(earlier.length);
    rename(renamed, 'Bougie');
    expect(noted()).toBe(renamed.length);
    expect(await searchIndexPending(db)).toBe(true);

    expect(await refreshSearchIndex(db, 2)).toBe(answered);
    expect(noted()).toBe(0);
    expect(await searchIndexPending(db)).toBe(false);
    const all = [...earlier, ...renamed].map((i) => `p${i}`).sort();
    expect(found('bougie')).toEqual(all);
    expect(found('savon')).toHaveLength(40 - all.length);
  });

  it('between pulls catches up a few products, and leaves a whole build to the sync', async () => {
    seed();
    expect(await catchUpSearchIndex(db)).toBe(0);
    expect(twin.db.prepare('SELECT count(*) AS n FROM catalogue_search_keys').get()).toEqual({
      n: 0,
    });
    await refreshSearchIndex(db);
    rename([0, 1, 2, 3, 4], 'Bougie');
    expect(await catchUpSearchIndex(db, 2)).toBe(0);
    expect(noted()).toBe(5);
    expect(await catchUpSearchIndex(db)).toBe(5);
    expect(await searchIndexPending(db)).toBe(false);
    expect(found('bougie')).toHaveLength(5);
  });
});
