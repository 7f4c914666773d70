// Products carry their variants and their shop and collection links inside the snapshot.
import type { SqlStatement } from '../../data';
import {
  flag,
  idList,
  isObject,
  jsonObject,
  number,
  text,
  textOrEmpty,
  type Snapshot,
} from './convert';
import {
  defineHandler,
  linkTable,
  mapRow,
  mirrorTable,
  type ApplyContext,
  type Converter,
} from './handler';
import { imageOf } from './image';

const productShops = linkTable('product_shops', 'product_id', 'shop_id');
const productCollections = linkTable('product_collections', 'product_id', 'collection_id');

const image = {
  image_url: (_: unknown, s: Snapshot) => imageOf(s).image_url,
  image_fallback_url: (_: unknown, s: Snapshot) => imageOf(s).image_fallback_url,
  image_version: (_: unknown, s: Snapshot) => imageOf(s).image_version,
};

const VARIANT_COLUMNS: Record<string, Converter> = {
  product_id: textOrEmpty,
  company_id: text,
  title: text,
  price: number,
  sku: text,
  barcode: text,
  options: (v) => (v === undefined || v === null ? null : JSON.stringify(v)),
  follow_stock: flag,
  stock_quantity: number,
  quantity_alert: number,
  position: number,
  created_at: number,
  updated_at: number,
  ...image,
  service: jsonObject,
};

const variants = mirrorTable('product_variants', Object.keys(VARIANT_COLUMNS));

// Variants that the latest snapshot no longer lists are gone on the platform.
const RETIRE_OTHER_VARIANTS =
  "UPDATE product_variants SET _deleted = 1, _sync_status = 'synced' " +
  'WHERE product_id = ? AND _deleted = 0 AND id NOT IN (SELECT value FROM json_each(?))';
const RETIRE_ALL_VARIANTS =
  "UPDATE product_variants SET _deleted = 1, _sync_status = 'synced' WHERE product_id = ?";

function variantStatements(
  productId: string,
  snapshot: Snapshot,
  context: ApplyContext,
): SqlStatement[] {
  const list = Array.isArray(snapshot.variants) ? snapshot.variants : [];
  const statements: SqlStatement[] = [];
  const kept: string[] = [];
  for (const variant of list) {
    if (!isObject(variant)) continue;
    const id = text(variant.id);
    // Without an id a variant could never be updated or retired again.
    if (!id) continue;
    const row = mapRow(VARIANT_COLUMNS, variant, context);
    // A variant listed inside a product belongs to it even when it does not say so.
    if (!row.product_id) row.product_id = productId;
    statements.push(variants.upsert(id, row));
    kept.push(id);
  }
  statements.push({ query: RETIRE_OTHER_VARIANTS, values: [productId, JSON.stringify(kept)] });
  return statements;
}

export const productsHandler = defineHandler('products', {
  table: 'products',
  columns: {
    shop_id: (_, s) => idList(s.shop_ids)[0] ?? text(s.shop_id) ?? text(s.company_id) ?? '',
    title: text,
    description: text,
    price: number,
    currency: text,
    sku: text,
    barcode: text,
    is_active: flag,
    created_at: number,
    updated_at: number,
    ...image,
    type: text,
    menus: (v) => (Array.isArray(v) && v.length > 0 ? JSON.stringify(v) : null),
  },
  afterUpsert: (id, s, _row, context) => [
    ...productShops.replace(id, idList(s.shop_ids)),
    ...productCollections.replace(id, idList(s.collection_ids)),
    ...variantStatements(id, s, context),
  ],
  afterDelete: (id) => [
    { query: RETIRE_ALL_VARIANTS, values: [id] },
    productShops.clear(id),
    productCollections.clear(id),
  ],
});
