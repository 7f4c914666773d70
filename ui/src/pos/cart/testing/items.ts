import { catalogueItem } from '../../testing/fixtures';
import { newCart, type Cart, type CartLine, type CatalogueItem } from '../../types';

// A sellable row with plain defaults; tests override what they are about.
export function item(overrides: Partial<CatalogueItem> = {}): CatalogueItem {
  const id = overrides.id ?? 'v1';
  return catalogueItem({
    id,
    productId: `p-${id}`,
    variantId: id,
    companyId: 'c1',
    productTitle: 'Café moulu',
    title: 'Café moulu',
    price: 1000,
    ...overrides,
  });
}

export function line(quantity: number, overrides: Partial<CatalogueItem> = {}): CartLine {
  return { ...item(overrides), quantity };
}

export function cartOf(...items: CartLine[]): Cart {
  return { ...newCart('s1'), items };
}
