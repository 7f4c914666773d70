import type { CartLine, CatalogueItem } from '../types';

// A catalogue row with every field at a plain value; each suite sets what it is about.
export function catalogueItem(over: Partial<CatalogueItem> & { id: string }): CatalogueItem {
  return {
    productId: over.id,
    variantId: null,
    companyId: null,
    productTitle: 'Produit',
    variantTitle: '',
    title: 'Produit',
    description: null,
    price: 0,
    sku: null,
    barcode: null,
    imageSrc: null,
    followStock: false,
    stockQuantity: null,
    productType: null,
    menus: [],
    service: null,
    ...over,
  };
}

export function cartLineOf(
  quantity: number,
  over: Partial<CatalogueItem> & { id: string },
): CartLine {
  return { ...catalogueItem(over), quantity };
}
