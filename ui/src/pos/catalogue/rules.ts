// The catalogue's pure rules: titles, the JSON columns, grouping for the products view, and what
// a tile shows. No database and no React here.
import type { Cart, CatalogueItem, OptionGroup, ProductGroup, ServiceSettings } from '../types';
import { catalogueRowId, trackedStock } from '../types';

// Stock at or below this shows the low-stock badge.
export const LOW_STOCK_THRESHOLD = 5;

const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export interface RowTitles {
  productTitle: string;
  variantTitle: string;
  title: string;
}

// "Default Title" is what the platform names the only variant of a product without options:
// such a variant adds nothing to the product's name.
export function rowTitles(rawProductTitle: unknown, rawVariantTitle: unknown): RowTitles {
  const productTitle = textOf(rawProductTitle) || 'Produit';
  const variant = textOf(rawVariantTitle);
  const counts = variant !== '' && variant.toLowerCase() !== 'default title';
  if (!counts) return { productTitle, variantTitle: productTitle, title: productTitle };
  const title = variant.toLowerCase().includes(productTitle.toLowerCase())
    ? variant
    : `${productTitle} - ${variant}`;
  return { productTitle, variantTitle: variant, title };
}

function parseJson(text: unknown): unknown {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const idText = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

const numberOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

const numberOrNull = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

// Bad JSON in a product never fails the catalogue: it reads as no option groups.
export function parseMenus(column: unknown): OptionGroup[] {
  const parsed = parseJson(column);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(isRecord).map((menu) => ({
    id: idText(menu.id),
    name: textOf(menu.name) || idText(menu.name),
    required: menu.required === true,
    minChoices: numberOr(menu.min_choices, 1),
    maxChoices: numberOr(menu.max_choices, 1),
    options: (Array.isArray(menu.options) ? menu.options : []).filter(isRecord).map((o) => ({
      id: idText(o.id),
      name: typeof o.name === 'string' ? o.name : idText(o.name),
      priceAdjustment: numberOr(o.price_adjustment, 0),
    })),
  }));
}

export function professionalName(person: Record<string, unknown>): string {
  const name = textOf(person.name);
  if (name) return name;
  const joined = [textOf(person.first_name), textOf(person.last_name)].filter(Boolean).join(' ');
  return joined || 'Professionnel';
}

export function parseService(column: unknown): ServiceSettings | null {
  const parsed = parseJson(column);
  if (!isRecord(parsed)) return null;
  return {
    id: idText(parsed.id),
    durationMinutes: numberOrNull(parsed.duration_minutes),
    bufferMinutes: numberOrNull(parsed.buffer_minutes),
    professionals: (Array.isArray(parsed.professionals) ? parsed.professionals : [])
      .filter(isRecord)
      .map((p) => ({ id: idText(p.id), name: professionalName(p) })),
  };
}

// Whether the row can be sold at all, before counting what the cart holds.
export function isSellable(item: Pick<CatalogueItem, 'followStock' | 'stockQuantity'>): boolean {
  return !item.followStock || (item.stockQuantity ?? 0) > 0;
}

export function groupByProduct(items: CatalogueItem[]): ProductGroup[] {
  const groups = new Map<string, CatalogueItem[]>();
  for (const item of items) {
    const rows = groups.get(item.productId);
    if (rows) rows.push(item);
    else groups.set(item.productId, [item]);
  }
  return [...groups.entries()].map(([productId, rows]) => {
    const followStock = rows.every((r) => r.followStock);
    return {
      productId,
      title: rows[0].productTitle,
      imageSrc: rows.find((r) => r.imageSrc !== null)?.imageSrc ?? null,
      minPrice: Math.min(...rows.map((r) => r.price)),
      followStock,
      stockQuantity: followStock ? rows.reduce((sum, r) => sum + (r.stockQuantity ?? 0), 0) : null,
      variants: rows,
    };
  });
}

// What one tile stands for: a single row, or a product with several rows (the picker).
export type Tile =
  | { kind: 'row'; key: string; item: CatalogueItem }
  | { kind: 'group'; key: string; group: ProductGroup };

export function tilesFor(items: CatalogueItem[], productsOnly: boolean): Tile[] {
  if (!productsOnly) return items.map((item) => ({ kind: 'row', key: item.id, item }));
  return groupByProduct(items).map((group) =>
    group.variants.length === 1
      ? { kind: 'row', key: group.variants[0].id, item: group.variants[0] }
      : { kind: 'group', key: `product:${group.productId}`, group },
  );
}

// n: the quantity of this tile already in the cart. In the products view every line of the
// product counts; in the variants view every line built from the row, configured ones included,
// since they all draw on the row's stock and the add refuses on that same sum.
export function tileQuantity(cart: Cart, tile: Tile, productsOnly: boolean): number {
  if (productsOnly || tile.kind === 'group') {
    const productId = tile.kind === 'row' ? tile.item.productId : tile.group.productId;
    return cart.items
      .filter((line) => line.productId === productId)
      .reduce((sum, line) => sum + line.quantity, 0);
  }
  return rowQuantity(cart, tile.item.id);
}

// n for one row: every line built from that row.
export function rowQuantity(cart: Cart, rowId: string): number {
  return cart.items
    .filter((line) => catalogueRowId(line.id) === rowId)
    .reduce((sum, line) => sum + line.quantity, 0);
}

export interface TileState {
  quantityBadge: number | null;
  outOfStock: boolean;
  disabled: boolean;
  tooltip: string;
  lowStockBadge: string | null;
}

export function tileState(
  stock: { followStock: boolean; stockQuantity: number | null },
  title: string,
  inCart: number,
  allowNegativeStock: boolean,
): TileState {
  const left = trackedStock(stock);
  const outOfStock = left !== null && left <= inCart;
  const lowStock = left !== null && left > inCart && left <= LOW_STOCK_THRESHOLD;
  return {
    quantityBadge: inCart > 0 ? inCart : null,
    outOfStock,
    disabled: outOfStock && !allowNegativeStock,
    tooltip: outOfStock && !allowNegativeStock ? 'Rupture de stock' : title,
    lowStockBadge: lowStock ? `${Math.max(0, left ?? 0)} en stock` : null,
  };
}

export function initials(productTitle: string): string {
  const letters = productTitle
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase());
  return letters.join('') || 'PR';
}
