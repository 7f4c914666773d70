import { describe, expect, it } from 'vitest';
import { refreshSearchIndex, searchIndexPending } from './catalogueSearch';
import { setupSqlTwin } from './testing/setupSqlTwin';

const { twin, db } = setupSqlTwin();

// Ten products of two variants each: thirty documents.
function seed() {
  const product = twin.db.prepare(
    `INSERT INTO products (id, shop_id, title, sku) VALUES (?, 's1', ?, ?)`,
  );
  const variant = twin.db.prepare(
    `INSERT INTO product_variants (id, product_id, title, barcode) VALUES (?, ?, ?, ?)`,
  );
  twin.db.transaction(() => {
    for (let i = 0; i < 10; i++) {
      product.run(`p${i}`, `Savon n° ${i}`, `SKU-${i}`);
      for (let v = 0; v < 2; v++) variant.run(`p${i}-${v}`, `p${i}`, `Format ${v}`, `20${i}${v}`);
    }
  })();
}

const noted = () =>
  (twin.db.prepare('SELECT count(*) AS n FROM catalogue_search_pending').get() as { n: number }).n;

// Ids whose document holds every trigram of the text.
function found(table: 'product_search' | 'variant_search', text: string) {
  const rows = table === 'product_search' ? 'products' : 'product_variants';
  return twin.db
    .prepare(
      `SELECT t.id FROM ${table} s JOIN ${rows} t ON t.rowid = s.rowid
       WHERE s.${table} MATCH ? ORDER BY t.id`,
    )
    .all(
      Array.from({ length: text.length - 2 }, (_, i) => `"${text.slice(i, i + 3)}"`).join(' AND '),
    )
    .map((r) => (r as { id: string }).id);
}

const rename = (ids: number[], title: string) => {
  for (const i of ids) {
    twin.db.prepare('UPDATE products SET title = ? WHERE id = ?').run(`${title} ${i}`, `p${i}`);
  }
};

describe('the catalogue search index', () => {
  it('notes nothing before it is first built, then is built whole', async () => {
    seed();
    expect(noted()).toBe(0);
    expect(await searchIndexPending(db)).toBe(true);

    expect(await refreshSearchIndex(db)).toBe(30);
    expect(await searchIndexPending(db)).toBe(false);
    expect(found('product_search', 'sku-7')).toEqual(['p7']);
    expect(found('variant_search', '2071')).toEqual(['p7-1']);
    // Built again whole, it holds each document once.
    twin.db.prepare(`UPDATE catalogue_search_state SET built = 0`).run();
    expect(await refreshSearchIndex(db)).toBe(30);
    expect(found('product_search', 'savon')).toHaveLength(10);
  });

  // Thirty documents, slices of two: whole from one in eight documents behind.
  it.each([
    ['a slice behind', [3, 4], 2],
    ['more than a slice, a small share', [1, 2, 3], 3],
    ['a large share', [0, 1, 2, 3, 4], 30],
  ])('%s: catches up what is noted, by slices or whole', async (_, renamed, answered) => {
    seed();
    await refreshSearchIndex(db);
    rename(renamed, 'Bougie');
    expect(noted()).toBe(renamed.length);
    expect(await searchIndexPending(db)).toBe(true);

    expect(await refreshSearchIndex(db, 2)).toBe(answered);
    expect(noted()).toBe(0);
    expect(await searchIndexPending(db)).toBe(false);
    expect(found('product_search', 'bougie')).toEqual(renamed.map((i) => `p${i}`));
    expect(found('product_search', 'savon')).toHaveLength(10 - renamed.length);
  });
});
