// Products carry their variants and their shop and collection links inside the snapshot.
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
  rowMapper,
  mirrorTable,
  type ApplyContext,
  type Converter,
  type Kind,
  type RowOp,
} from './handler';
import { imageOf, type ImageRef } from './image';

const productShops = linkTable('product_shops', 'product_id', 'shop_id');
const productCollections = linkTable('product_collections', 'product_id', 'collection_id');

// The three image columns of a row come from one reading of its media.
function imageColumns(): Record<keyof ImageRef, Converter> {
  let owner: Snapshot | null = null;
  let ref: ImageRef | null = null;
  const of = (s: Snapshot): ImageRef => {
    if (s !== owner || !ref) {
      owner = s;
      ref = imageOf(s);
    }
    return ref;
  };
  return {
    image_url: (_, s) => of(s).image_url,
    image_fallback_url: (_, s) => of(s).image_fallback_url,
    image_version: (_, s) => of(s).image_version,
  };
}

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
  ...imageColumns(),
  service: jsonObject,
};
const mapVariant = rowMapper(VARIANT_COLUMNS);

const variants = mirrorTable('product_variants', Object.keys(VARIANT_COLUMNS));

// Variants that the latest snapshots no longer list are gone on the platform. The first list
// holds the products upserted, the second the variants their snapshots listed.
const retireOthers: Kind = {
  type: 'lists',
  sql:
    "UPDATE product_variants SET _deleted = 1, _sync_status = 'synced' " +
    'WHERE _deleted = 0 AND product_id IN (SELECT value FROM json_each(?)) ' +
    'AND id NOT IN (SELECT value FROM json_each(?))',
};
const retireAll: Kind = {
  type: 'lists',
  sql:
    "UPDATE product_variants SET _deleted = 1, _sync_status = 'synced' " +
    'WHERE product_id IN (SELECT value FROM json_each(?))',
};

function variantOps(productId: string, snapshot: Snapshot, context: ApplyContext): RowOp[] {
  const list = Array.isArray(snapshot.variants) ? snapshot.variants : [];
  const ops: RowOp[] = [];
  const kept: string[] = [];
  for (const variant of list) {
    if (!isObject(variant)) continue;
    const id = text(variant.id);
    // Without an id a variant could never be updated or retired again.
    if (!id) continue;
    const row = mapVariant(variant, context);
    // A variant listed inside a product belongs to it even when it does not say so.
    if (!row.product_id) row.product_id = productId;
    ops.push(variants.upsertOp(id, row));
    kept.push(id);
  }
  ops.push({ kind: retireOthers, values: [], lists: [[productId], kept] });
  return ops;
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
    ...imageColumns(),
    type: text,
    menus: (v) => (Array.isArray(v) && v.length > 0 ? JSON.stringify(v) : null),
  },
  extraKinds: [
    ...productShops.kinds,
    ...productCollections.kinds,
    variants.upsert,
    retireOthers,
    retireAll,
  ],
  afterUpsert: (id, s, _row, context) => [
    ...productShops.replace(id, idList(s.shop_ids)),
    ...productCollections.replace(id, idList(s.collection_ids)),
    ...variantOps(id, s, context),
  ],
  afterDelete: (id) => [
    { kind: retireAll, values: [], lists: [[id]] },
    productShops.clear(id),
    productCollections.clear(id),
  ],
});
