import { newCart, type Cart, type CartLine, type CatalogueItem } from '../../types';

// A sellable row with plain defaults; tests override what they are about.
export function item(overrides: Partial<CatalogueItem> = {}): CatalogueItem {
  const id = overrides.id ?? 'v1';
  return {
    id,
    productId: `p-${id}`,
    variantId: id,
    companyId: 'c1',
    productTitle: 'Café moulu',
    variantTitle: '',
    title: 'Café moulu',
    description: null,
    price: 1000,
    sku: null,
    barcode: null,
    imageSrc: null,
    followStock: false,
    stockQuantity: null,
    productType: null,
    menus: [],
    service: null,
    ...overrides,
  };
}

export function line(quantity: number, overrides: Partial<CatalogueItem> = {}): CartLine {
  return { ...item(overrides), quantity };
}

export function cartOf(...items: CartLine[]): Cart {
  return { ...newCart('s1'), items };
}
