// Test fixtures of the checkout: a cart, its totals, accounts and a sale request.
import { cartLineOf } from '../testing/fixtures';
import type { CartLine, TreasuryAccount } from '../types';
import type { PaymentEntry } from './payment';
import type { SaleRequest } from './sale';

export function cartLine(over: Partial<CartLine> = {}): CartLine {
  return cartLineOf(over.quantity ?? 1, {
    id: 'v1',
    productId: 'p1',
    variantId: 'v1',
    companyId: 'c1',
    productTitle: 'Café',
    variantTitle: 'Grand',
    title: 'Café Grand',
    price: 1500,
    ...over,
  });
}

export function account(over: Partial<TreasuryAccount> = {}): TreasuryAccount {
  return {
    id: 'cash',
    companyId: 'c1',
    shopId: null,
    label: 'Caisse',
    type: 'cash',
    currencyCode: 'XAF',
    ...over,
  };
}

export function payment(over: Partial<PaymentEntry> = {}): PaymentEntry {
  return {
    treasuryAccountId: 'cash',
    treasuryAccountLabel: 'Caisse',
    method: 'cash',
    methodLabel: 'Caisse',
    amount: 10000,
    amountReceived: 10000,
    changeAmount: 0,
    printReceipt: true,
    ...over,
  };
}

export function saleRequest(over: Partial<SaleRequest> = {}): SaleRequest {
  const items = [
    cartLine({ quantity: 2 }),
    cartLine({ id: 'p2', productId: 'p2', variantId: null, title: 'Thé', price: 7000 }),
  ];
  return {
    companyId: 'c1',
    cart: { shopId: 's1', customer: null, items, discountIds: [], taxIds: [], note: '' },
    totals: { subtotal: 10000, discountTotal: 0, taxTotal: 0, total: 10000 },
    payments: [payment()],
    currencyCode: 'XAF',
    discounts: [],
    taxes: [],
    ...over,
  };
}
