// A generated catalogue with the awkward cases mixed in at every size: deleted and inactive
// rows, products without variants, empty and duplicate titles, stock at zero or missing, extra
// shops through product_shops, nested collections, ready and failed images, accents.
import type Database from 'better-sqlite3';

export interface CatalogueSize {
  products: number;
  variantsPerProduct: number;
}

const NOUNS = [
  'Savon',
  'Jus',
  'Biscuits',
  'Thé',
  'Farine',
  'Sauce',
  'Bougie',
  'Cahier',
  'Éventail',
  'panier',
];
const ADJECTIVES = [
  'artisanal',
  'parfumé',
  'de saison',
  'BIO',
  'familial',
  'premium',
  '100%',
  'du_terroir',
];

export const SHOPS = ['shp_1', 'shp_2', 'shp_3'];
// c1 > c2 > c3 (a grandchild), c4 alone.
export const COLLECTIONS = ['c1', 'c2', 'c3', 'c4'];

// Deterministic, so a failing case can be rerun.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function generateCatalogue(db: Database.Database, size: CatalogueSize, seed = 7): void {
  const r = random(seed);
  const product = db.prepare(
    `INSERT INTO products (id, shop_id, title, price, sku, barcode, is_active, image_url, _deleted)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const variant = db.prepare(
    `INSERT INTO product_variants (id, product_id, company_id, title, price, sku, barcode,
       follow_stock, stock_quantity, position, image_url, _deleted)
     VALUES (?, ?, 'cmp_1', ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  const link = db.prepare(
    'INSERT OR IGNORE INTO product_shops (product_id, shop_id) VALUES (?, ?)',
  );
  const inCollection = db.prepare(
    'INSERT OR IGNORE INTO product_collections (product_id, collection_id) VALUES (?, ?)',
  );
  const media = db.prepare(
    `INSERT OR REPLACE INTO media_cache (source_url, local_path, status, updated_at)
     VALUES (?, ?, ?, 0)`,
  );
  db.transaction(() => {
    db.exec(`INSERT INTO collections (id, company_id, title, parent_collection_id, _deleted) VALUES
      ('c1', 'cmp_1', 'Alimentation', NULL, 0), ('c2', 'cmp_1', 'Boissons', 'c1', 0),
      ('c3', 'cmp_1', 'Jus', 'c2', 0), ('c4', 'cmp_1', 'Mode', NULL, 0),
      ('c5', 'cmp_1', 'Ancienne', 'c1', 1)`);
    let barcode = 2000000000000;
    for (let i = 0; i < size.products; i++) {
      const id = `p${i}`;
      const pick = r();
      const title =
        pick < 0.01
          ? null
          : pick < 0.02
            ? '  '
            : pick < 0.05
              ? 'Même titre'
              : `${NOUNS[i % NOUNS.length]} ${ADJECTIVES[Math.floor(r() * ADJECTIVES.length)]} n° ${i + 1}`;
      const shop = SHOPS[Math.floor(r() * SHOPS.length)];
      const image = r() < 0.5 ? `https://cdn.test/p/${i}.png` : null;
      const withVariants = r() < 0.8;
      product.run(
        id,
        shop,
        title,
        Math.floor(r() * 20000),
        `SKU-${i}`,
        r() < 0.3 ? String(barcode++) : null,
        r() < 0.97 ? 1 : 0,
        image,
        r() < 0.03 ? 1 : 0,
      );
      if (image && r() < 0.8) media.run(image, `/media/p${i}.png`, r() < 0.9 ? 'ready' : 'error');
      if (r() < 0.2) link.run(id, SHOPS[Math.floor(r() * SHOPS.length)]);
      if (r() < 0.5) inCollection.run(id, COLLECTIONS[Math.floor(r() * COLLECTIONS.length)]);
      if (r() < 0.02) inCollection.run(id, 'c5');
      if (!withVariants) continue;
      for (let v = 0; v < size.variantsPerProduct; v++) {
        const follow = r() < 0.6 ? 1 : 0;
        const stockPick = r();
        const stock =
          stockPick < 0.1
            ? null
            : stockPick < 0.3
              ? 0
              : stockPick < 0.35
                ? -2
                : Math.floor(r() * 40);
        const vImage = r() < 0.2 ? `https://cdn.test/v/${i}-${v}.png` : r() < 0.05 ? '' : null;
        if (vImage && r() < 0.8) media.run(vImage, `/media/v${i}-${v}.png`, 'ready');
        variant.run(
          `v${i}-${v}`,
          id,
          v === 0 && r() < 0.3 ? 'Default Title' : `Format ${v + 1}${r() < 0.1 ? ' Ultra' : ''}`,
          Math.floor(r() * 20000),
          `SKU-${i}-${v}`,
          r() < 0.8 ? String(barcode++) : null,
          follow,
          stock,
          r() < 0.1 ? null : Math.floor(r() * 4),
          vImage,
          r() < 0.05 ? 1 : 0,
        );
      }
    }
  })();
}
