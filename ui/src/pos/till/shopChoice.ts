import { useCallback, useState } from 'react';
import type { Shop } from '../types';

export const selectedShopKey = (companyId: string) => `selectedShopId_${companyId}`;

export function storedShopId(companyId: string, storage: Storage = localStorage): string | null {
  return storage.getItem(selectedShopKey(companyId));
}

export function storeShopId(companyId: string, shopId: string, storage: Storage = localStorage) {
  storage.setItem(selectedShopKey(companyId), shopId);
}

// The stored choice while that shop still exists, else the first shop, else none ('').
export function chooseShop(shops: Shop[], stored: string | null): string {
  if (stored && shops.some((s) => s.id === stored)) return stored;
  return shops[0]?.id ?? '';
}

// The picker's search: name and currency code, case-insensitively.
export function filterShops(shops: Shop[], query: string): Shop[] {
  const q = query.trim().toLowerCase();
  if (q === '') return shops;
  return shops.filter((s) => `${s.name} ${s.currencyCode}`.toLowerCase().includes(q));
}

export const SHOP_SEARCH_THRESHOLD = 5;

export const PRODUCTS_ONLY_KEY = 'pos-products-only';

export function readProductsOnly(storage: Storage = localStorage): boolean {
  return storage.getItem(PRODUCTS_ONLY_KEY) !== 'false';
}

// The catalogue's "products / variants" switch, kept from one start to the next.
export function useProductsOnly(): [boolean, (value: boolean) => void] {
  const [productsOnly, setProductsOnly] = useState(() => readProductsOnly());
  const change = useCallback((value: boolean) => {
    setProductsOnly(value);
    localStorage.setItem(PRODUCTS_ONLY_KEY, value ? 'true' : 'false');
  }, []);
  return [productsOnly, change];
}
