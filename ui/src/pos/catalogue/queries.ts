// The catalogue's reads: the sellable rows (a live variant of an active product, or an active
// product without live variants), the barcode lookup and the collections.
//
// One statement written plainly (the row union, four LIKEs, the shop and collection filters, a
// full sort) costs hundreds of milliseconds at 100,000 products, once per keystroke. So the rows
// are read one of three ways, each giving exactly the rows of that plain statement:
// - search: with a run of three characters or more, the trigram index's documents in title order
//   (data/catalogueSearch.ts), stopping at the cap; used only while the index is up to date.
// - collection: when a collection and its children hold a few thousand products, sort their
//   rows on the sort keys alone and read whole only the rows kept.
// - scan: otherwise walk the live products in title order (a partial index that also holds each
//   product's id and shop, so the filters drop a product without reading it) and stop at the cap.
//   Fast whenever matches are common, which is when there are many rows to cut at the cap.
// The search and the scan read the sellable rows first, the out-of-stock ones only when the
// sellable ones fall short.
import {
  SEARCH_INDEX_CURRENT,
  TITLE_GROUP_BITS,
  UNRANKED_KEY,
  type LocalDatabase,
  type SqlValue,
} from '../../data';
import { assetUrl } from '../../media';
import type { CatalogueCollection, CatalogueItem } from '../types';
import { parseMenus, parseService, rowTitles } from './rules';

export const CATALOGUE_LIMIT = 500;

// Above this many products in a collection the title-order scan is the cheaper read.
export const CANDIDATE_LIMIT = 15000;

export interface CatalogueFilter {
  search: string;
  shopId: string;
  collectionId: string | null;
}

export interface CatalogueRow {
  id: string;
  product_id: string;
  variant_id: string | null;
  company_id: string | null;
  product_title: string | null;
  variant_title: string | null;
  description: string | null;
  price: number | null;
  sku: string | null;
  barcode: string | null;
  follow_stock: number | null;
  stock_quantity: number | null;
  product_type: string | null;
  menus: string | null;
  service: string | null;
  local_path: string | null;
}

// Columns of one row. `v` is NULL for a product without live variants (the LEFT JOIN below).
const ROW_COLUMNS = `
  COALESCE(v.id, p.id) AS id, p.id AS product_id, v.id AS variant_id, v.company_id AS company_id,
  p.title AS product_title, v.title AS variant_title, p.description AS description,
  CASE WHEN v.id IS NULL THEN p.price ELSE v.price END AS price,
  CASE WHEN v.id IS NULL THEN p.sku ELSE v.sku END AS sku,
  CASE WHEN v.id IS NULL THEN p.barcode ELSE v.barcode END AS barcode,
  COALESCE(v.follow_stock, 0) AS follow_stock, v.stock_quantity AS stock_quantity,
  p.type AS product_type, p.menus AS menus, v.service AS service, m.local_path AS local_path`;

const MEDIA_JOIN = `
  LEFT JOIN media_cache m
    ON m.source_url = CASE WHEN v.image_url IS NOT NULL AND v.image_url != ''
                           THEN v.image_url ELSE p.image_url END
   AND m.status = 'ready'`;

const ROW_SOURCE = `
  FROM products p INDEXED_BY
  LEFT JOIN product_variants v ON v.product_id = p.id AND v._deleted = 0
  ${MEDIA_JOIN}
  WHERE p._deleted = 0 AND p.is_active = 1`;

const SELLABLE = `(v.id IS NULL OR v.follow_stock != 1 OR COALESCE(v.stock_quantity, 0) > 0)`;
const TITLE_ORDER = `p.title COLLATE NOCASE, COALESCE(v.position, 0), COALESCE(v.id, p.id)`;

// The cashier's "%" and "_" stay wildcards, as in any LIKE.
export function likePattern(search: string): string {
  return `%${search.trim()}%`;
}

// The runs of three characters or more between the cashier's wildcards: the trigram index can
// only look for those.
function trigramRuns(search: string): string[] {
  return search
    .trim()
    .split(/[%_]/)
    .filter((run) => Array.from(run).length >= 3);
}

export function hasTrigramRun(search: string): boolean {
  return trigramRuns(search).length > 0;
}

// Documents holding every trigram of every run, as a full-text query: far cheaper than LIKE on
// the index, which reads each document back. It finds a few more (the trigrams need not be in a
// row, and its case folding goes beyond ASCII), never fewer, and the real columns are checked
// with LIKE afterwards.
export function trigramQuery(search: string): string {
  const trigrams = new Set<string>();
  for (const run of trigramRuns(search)) {
    const chars = Array.from(run);
    for (let i = 0; i + 3 <= chars.length; i++) trigrams.add(chars.slice(i, i + 3).join(''));
  }
  return [...trigrams].map((t) => `"${t.replace(/"/g, '""')}"`).join(' AND ');
}

interface Statement {
  query: string;
  values: SqlValue[];
}

function filters(filter: CatalogueFilter): Statement {
  const parts: string[] = [];
  const values: SqlValue[] = [];
  const search = filter.search.trim();
  if (search) {
    const pattern = likePattern(search);
    parts.push(
      `(p.title LIKE ? OR v.title LIKE ?
        OR (CASE WHEN v.id IS NULL THEN p.sku ELSE v.sku END) LIKE ?
        OR (CASE WHEN v.id IS NULL THEN p.barcode ELSE v.barcode END) LIKE ?)`,
    );
    values.push(pattern, pattern, pattern, pattern);
  }
  if (filter.collectionId !== null) {
    // Checked product by product: the title-order walks stop early, and a large collection is
    // never gathered whole. Before the shop, which reads the product's row: this needs only the
    // link's index, and most products of a walk fail it. One look at the product's links (its
    // few collections checked against the list), and a scalar subquery rather than EXISTS, which
    // newer SQLite turns into a join made after the variants and images.
    parts.push(
      `(SELECT 1 FROM product_collections pc
        WHERE pc.product_id = p.id AND +pc.collection_id IN (${COLLECTION_AND_CHILDREN})
        LIMIT 1) IS NOT NULL`,
    );
    values.push(filter.collectionId, filter.collectionId);
  }
  if (filter.shopId) {
    parts.push(
      `(p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops ps
                                 WHERE ps.product_id = p.id AND ps.shop_id = ?))`,
    );
    values.push(filter.shopId, filter.shopId);
  }
  return { query: parts.map((p) => `AND ${p}`).join('\n'), values };
}

// A collection and its direct children.
const COLLECTION_AND_CHILDREN = `
  SELECT ? UNION ALL
  SELECT c.id FROM collections c WHERE c.parent_collection_id = ? AND c._deleted = 0`;

// Products linked to a collection or to one of its direct children.
const COLLECTION_PRODUCTS = `
  SELECT pc.product_id FROM product_collections pc
  WHERE pc.collection_id IN (${COLLECTION_AND_CHILDREN})`;

const phaseOf = (sellable: boolean) => (sellable ? SELLABLE : `NOT ${SELLABLE}`);

// The title-order scan of one stock phase.
function scanStatement(filter: CatalogueFilter, sellable: boolean, limit: number): Statement {
  const where = filters(filter);
  return {
    query: `SELECT ${ROW_COLUMNS}
      ${ROW_SOURCE.replace('INDEXED_BY', 'INDEXED BY idx_products_catalogue_walk')}
      AND ${phaseOf(sellable)}
      ${where.query}
      ORDER BY ${TITLE_ORDER}
      LIMIT ?`,
    values: [...where.values, limit],
  };
}

// A search through the trigram index, one stock phase. The documents are read in key order,
// which is title order (see data/catalogueSearch.ts), until `limit` rows pass the filters. Rows
// of the same title but a later product may still come before some of those (the order goes on
// by position), so the last title read is read again whole; the documents written since the
// index was built whole have no place in that order and are read apart. The rows kept are then
// sorted as the plain statement sorts them.
function indexedSearchStatement(
  filter: CatalogueFilter,
  sellable: boolean,
  limit: number,
): Statement {
  const where = filters(filter);
  const match = trigramQuery(filter.search);
  const documents = (keys: string) => `
    SELECT s.rowid AS doc_key, p.rowid AS product_row, v.rowid AS variant_row
    FROM catalogue_search s
    JOIN catalogue_search_keys ck ON ck.doc_rowid = s.rowid
    JOIN products p ON p.id = ck.id
    LEFT JOIN product_variants v ON v.product_id = p.id AND v._deleted = 0
    WHERE s.catalogue_search MATCH ? AND ${keys}
      AND p._deleted = 0 AND p.is_active = 1 AND ${phaseOf(sellable)}
      ${where.query}`;
  const group = `(SELECT first_key FROM last_title)`;
  return {
    query: `WITH walk AS MATERIALIZED (
        ${documents(`s.rowid < ${UNRANKED_KEY}`)}
        ORDER BY s.rowid LIMIT ?),
      last_title AS (
        SELECT (max(doc_key) >> ${TITLE_GROUP_BITS}) << ${TITLE_GROUP_BITS} AS first_key FROM walk)
      SELECT ${ROW_COLUMNS}
      FROM (SELECT product_row, variant_row FROM walk WHERE doc_key < ${group}
            UNION ALL
            SELECT product_row, variant_row FROM (${documents(
              `s.rowid >= ${group} AND s.rowid < ${group} + (1 << ${TITLE_GROUP_BITS})`,
            )})
            UNION ALL
            SELECT product_row, variant_row FROM (${documents(`s.rowid >= ${UNRANKED_KEY}`)})) k
      JOIN products p ON p.rowid = k.product_row
      LEFT JOIN product_variants v ON v.rowid = k.variant_row
      ${MEDIA_JOIN}
      ORDER BY ${TITLE_ORDER}
      LIMIT ?`,
    values: [match, ...where.values, limit, match, ...where.values, match, ...where.values, limit],
  };
}

// The collection's products' rows are sorted on their keys alone, and only the rows kept are
// read whole with their image: sorting every candidate row whole cost several times more.
function collectionStatement(filter: CatalogueFilter): Statement {
  const where = filters(filter);
  return {
    query: `SELECT ${ROW_COLUMNS}
      FROM (SELECT p.rowid AS product_row, v.rowid AS variant_row,
                   CASE WHEN ${SELLABLE} THEN 0 ELSE 1 END AS phase,
                   p.title AS sort_title, COALESCE(v.position, 0) AS sort_position,
                   COALESCE(v.id, p.id) AS sort_id
            FROM products p
            LEFT JOIN product_variants v ON v.product_id = p.id AND v._deleted = 0
            WHERE p._deleted = 0 AND p.is_active = 1
            AND p.id IN (${COLLECTION_PRODUCTS})
            ${where.query}
            ORDER BY phase, sort_title COLLATE NOCASE, sort_position, sort_id
            LIMIT ?) k
      JOIN products p ON p.rowid = k.product_row
      LEFT JOIN product_variants v ON v.rowid = k.variant_row
      ${MEDIA_JOIN}
      ORDER BY k.phase, k.sort_title COLLATE NOCASE, k.sort_position, k.sort_id`,
    values: [filter.collectionId, filter.collectionId, ...where.values, CATALOGUE_LIMIT],
  };
}

// Whether a collection (with its children) holds few enough products to sort them all.
async function smallCollection(db: LocalDatabase, filter: CatalogueFilter, limit: number) {
  if (filter.collectionId === null) return false;
  const [row] = await db.select<{ n: number }>(
    `SELECT count(*) AS n FROM (${COLLECTION_PRODUCTS} LIMIT ${limit + 1})`,
    [filter.collectionId, filter.collectionId],
  );
  return (row?.n ?? 0) <= limit;
}

async function searchIndexCurrent(db: LocalDatabase): Promise<boolean> {
  const [row] = await db.select<{ current: number }>(`SELECT ${SEARCH_INDEX_CURRENT} AS current`);
  return row?.current === 1;
}

// The sellable rows first; the out-of-stock ones only when the sellable ones fall short.
async function inTwoPhases(
  db: LocalDatabase,
  statement: (sellable: boolean, limit: number) => Statement,
): Promise<CatalogueRow[]> {
  const sellable = statement(true, CATALOGUE_LIMIT);
  const rows = await db.select<CatalogueRow>(sellable.query, sellable.values);
  if (rows.length >= CATALOGUE_LIMIT) return rows;
  const rest = statement(false, CATALOGUE_LIMIT - rows.length);
  return rows.concat(await db.select<CatalogueRow>(rest.query, rest.values));
}

export async function loadCatalogueRows(
  db: LocalDatabase,
  filter: CatalogueFilter,
  candidateLimit = CANDIDATE_LIMIT,
): Promise<CatalogueRow[]> {
  if (hasTrigramRun(filter.search) && (await searchIndexCurrent(db))) {
    return inTwoPhases(db, (sellable, limit) => indexedSearchStatement(filter, sellable, limit));
  }
  if (await smallCollection(db, filter, candidateLimit)) {
    const s = collectionStatement(filter);
    return db.select<CatalogueRow>(s.query, s.values);
  }
  return inTwoPhases(db, (sellable, limit) => scanStatement(filter, sellable, limit));
}

function toItem(row: CatalogueRow): CatalogueItem {
  const variant = row.variant_id !== null;
  return {
    id: row.id,
    productId: row.product_id,
    variantId: row.variant_id,
    companyId: variant ? row.company_id : null,
    ...rowTitles(row.product_title, variant ? row.variant_title : null),
    description: row.description,
    price: typeof row.price === 'number' ? row.price : Number(row.price ?? 0) || 0,
    sku: row.sku,
    barcode: row.barcode,
    imageSrc: row.local_path ? assetUrl(row.local_path) : null,
    followStock: variant && row.follow_stock === 1,
    stockQuantity: variant ? row.stock_quantity : null,
    productType: row.product_type,
    menus: parseMenus(row.menus),
    service: variant ? parseService(row.service) : null,
  };
}

export async function loadCatalogue(
  db: LocalDatabase,
  search = '',
  shopId = '',
  collectionId: string | null = null,
): Promise<CatalogueItem[]> {
  const rows = await loadCatalogueRows(db, { search, shopId, collectionId });
  return rows.map(toItem);
}

// Exact and case-sensitive; variant rows first, so a product with variants is never found by
// its own product-level barcode.
export async function findByBarcode(
  db: LocalDatabase,
  code: string,
  shopId: string,
): Promise<CatalogueItem | null> {
  const shop = shopId
    ? `AND (p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops ps
                                     WHERE ps.product_id = p.id AND ps.shop_id = ?))`
    : '';
  const shopValues = shopId ? [shopId, shopId] : [];
  const source = ROW_SOURCE.replace('INDEXED_BY', '');
  const rows = await db.select<CatalogueRow>(
    `SELECT * FROM (
       SELECT 0 AS rank, ${ROW_COLUMNS} ${source.replace('LEFT JOIN product_variants v', 'JOIN product_variants v')}
       AND v.barcode = ? ${shop}
       UNION ALL
       SELECT 1 AS rank, ${ROW_COLUMNS} ${source}
       AND v.id IS NULL AND p.barcode = ? ${shop}
     ) ORDER BY rank LIMIT 1`,
    [code, ...shopValues, code, ...shopValues],
  );
  return rows.length > 0 ? toItem(rows[0]) : null;
}

interface CollectionRow {
  id: string;
  title: string | null;
  parent_collection_id: string | null;
  image_url: string | null;
  products_count: number | null;
}

export async function loadCollections(
  db: LocalDatabase,
  companyId: string,
  shopId: string,
): Promise<CatalogueCollection[]> {
  const shop = shopId
    ? `AND (p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops ps
                                     WHERE ps.product_id = p.id AND ps.shop_id = ?))`
    : '';
  const rows = await db.select<CollectionRow>(
    `SELECT c.id, c.title, c.parent_collection_id, c.image_url,
            (SELECT count(*) FROM product_collections pc
             JOIN products p ON p.id = pc.product_id
             WHERE pc.collection_id = c.id AND p._deleted = 0 AND p.is_active = 1 ${shop}
            ) AS products_count
     FROM collections c
     WHERE c.company_id = ? AND c._deleted = 0
     ORDER BY c.title COLLATE NOCASE, c.id`,
    [...(shopId ? [shopId, shopId] : []), companyId],
  );
  return rows.map((r) => ({
    id: r.id,
    title: r.title?.trim() || 'Collection',
    parentId: r.parent_collection_id || null,
    imageUrl: r.image_url,
    productsCount: r.products_count ?? 0,
  }));
}

export type CollectionsLoader = (
  db: LocalDatabase,
  companyId: string,
  shopId: string,
) => Promise<CatalogueCollection[]>;

// `loadCollections` counted again only when the store says that a row the counts read has changed
// (a number the store's triggers move on, see the migrations): the till asks after every sync and
// every sale, and counting takes a quarter of a second on a large catalogue. The number is read
// before the counts, so counts kept under it are never older than it.
export function keptCollections(): CollectionsLoader {
  const kept = new Map<string, { version: number; collections: CatalogueCollection[] }>();
  return async (db, companyId, shopId) => {
    const [row] = await db.select<{ version: number }>(
      'SELECT version FROM collection_counts_version WHERE id = 1',
    );
    const key = JSON.stringify([db.key, companyId, shopId]);
    const known = kept.get(key);
    if (row && known?.version === row.version) return known.collections;
    const collections = await loadCollections(db, companyId, shopId);
    if (row) kept.set(key, { version: row.version, collections });
    return collections;
  };
}
