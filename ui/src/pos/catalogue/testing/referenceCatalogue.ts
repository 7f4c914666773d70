// The catalogue written plainly: the row union, the four LIKEs, the shop and collection filters,
// the ready image, a full sort and the cap. Slow at size, but obviously right, so the fast
// reads are checked against it (tests) and timed against it (benchmarks).
import type { SqlValue } from '../../../data';

export function referenceCatalogueSql(
  search: string,
  shopId: string,
  collectionId: string | null,
): { query: string; values: SqlValue[] } {
  const text = search.trim();
  const pattern = `%${text}%`;
  return {
    query: `
      WITH rows AS (
        SELECT v.id AS id, p.id AS product_id, v.id AS variant_id, p.title AS product_title,
               v.title AS variant_title, v.price AS price, v.sku AS sku, v.barcode AS barcode,
               CASE WHEN v.image_url IS NOT NULL AND v.image_url != '' THEN v.image_url
                    ELSE p.image_url END AS image_url,
               v.follow_stock AS follow_stock, v.stock_quantity AS stock_quantity,
               p.shop_id AS shop_id, COALESCE(v.position, 0) AS position
        FROM product_variants v JOIN products p ON p.id = v.product_id
        WHERE v._deleted = 0 AND p._deleted = 0 AND p.is_active = 1
        UNION ALL
        SELECT p.id, p.id, NULL, p.title, NULL, p.price, p.sku, p.barcode, p.image_url, 0, NULL,
               p.shop_id, 0
        FROM products p
        WHERE p._deleted = 0 AND p.is_active = 1
          AND NOT EXISTS (SELECT 1 FROM product_variants v
                          WHERE v.product_id = p.id AND v._deleted = 0)
      )
      SELECT r.id, r.product_id, m.local_path
      FROM rows r
      LEFT JOIN media_cache m ON m.source_url = r.image_url AND m.status = 'ready'
      WHERE (? = '' OR r.product_title LIKE ? OR r.variant_title LIKE ? OR r.sku LIKE ?
             OR r.barcode LIKE ?)
        AND (? = '' OR r.shop_id = ?
             OR EXISTS (SELECT 1 FROM product_shops ps
                        WHERE ps.product_id = r.product_id AND ps.shop_id = ?))
        AND (? IS NULL
             OR EXISTS (SELECT 1 FROM product_collections pc
                        WHERE pc.product_id = r.product_id
                          AND (pc.collection_id = ?
                               OR pc.collection_id IN (SELECT c.id FROM collections c
                                                       WHERE c.parent_collection_id = ?
                                                         AND c._deleted = 0))))
      ORDER BY CASE WHEN r.follow_stock = 0 OR COALESCE(r.stock_quantity, 0) > 0 THEN 0 ELSE 1 END,
               r.product_title COLLATE NOCASE, r.position, r.id
      LIMIT 500`,
    values: [
      text,
      pattern,
      pattern,
      pattern,
      pattern,
      shopId,
      shopId,
      shopId,
      collectionId,
      collectionId,
      collectionId,
    ],
  };
}
