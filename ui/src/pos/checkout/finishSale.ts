import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { LocalDatabase } from '../../data';
import { errorText } from '../../lib/bridge';
import type { Cart, CartTotals, ReferenceData, Shop } from '../types';
import {
  createSale,
  defaultSaleIdentity,
  emptyActiveCart,
  SALE_NOT_RECORDED,
  type SaleIdentity,
} from './createSale';
import type { PaymentEntry } from './payment';
import { saleReceipt, type ReceiptData } from './receipt';
import type { PosReporter } from '../usageEvents';
import type { SaleRequest } from './sale';
import { reportPrint, RECEIPT_NOT_PRINTED } from '../../printing/printMessages';

export { RECEIPT_NOT_PRINTED };

export interface FinishSaleDeps {
  db: LocalDatabase | null;
  companyId: string | null;
  shop: Shop | null;
  cart: Cart;
  totals: CartTotals;
  reference: Pick<ReferenceData, 'discounts' | 'taxes'>;
  deviceCode: string;
  // Shows a new empty cart for the shop (already stored as its active cart with the sale).
  startNewCart(shopId: string): Promise<void>;
  // Closes the payment dialog (and the cart panel on a narrow window).
  closeCheckout(): void;
  reloadCatalogue(): void;
  showMessage(text: string): void;
  report: PosReporter;
  online: boolean;
  syncNow(): Promise<unknown>;
  print(receipt: ReceiptData): Promise<unknown>;
  companyName: string | null;
  cashier: string | null;
  cashierId?: string | null;
  showQrCode: boolean;
  identity?: SaleIdentity;
  now?: () => number;
}

export function saleRequestOf(deps: FinishSaleDeps, payments: PaymentEntry[]): SaleRequest {
  const { cart, reference } = deps;
  return {
    companyId: deps.companyId!,
    cart,
    totals: deps.totals,
    payments,
    currencyCode: deps.shop!.currencyCode,
    discounts: reference.discounts.filter((d) => cart.discountIds.includes(d.id)),
    taxes: reference.taxes.filter((t) => cart.taxIds.includes(t.id)),
    cashier: { id: deps.cashierId ?? null, name: deps.cashier },
  };
}

// The screen's submit: records the sale, then clears the till for the next one. Resolves to
// whether the sale was recorded; a failure leaves the cart and the dialog as they were.
export async function finishSale(deps: FinishSaleDeps, payments: PaymentEntry[]): Promise<boolean> {
  const { db, companyId, shop } = deps;
  if (!db || !companyId || !shop) return false;
  const sale = saleRequestOf(deps, payments);
  let recorded;
  try {
    recorded = await createSale(db, sale, deps.identity ?? defaultSaleIdentity(deps.deviceCode), [
      emptyActiveCart(companyId, sale.cart.shopId, (deps.now ?? Date.now)()),
    ]);
  } catch (e) {
    console.error(`[pos] sale not recorded: ${errorText(e)}`);
    deps.showMessage(SALE_NOT_RECORDED);
    return false;
  }
  const { orderId, reference } = recorded;
  deps.report('pos_sale_completed', {
    order_id: orderId,
    reference,
    items_count: sale.cart.items.length,
    shop_id: sale.cart.shopId,
    has_customer: sale.cart.customer !== null,
    revenue_type: 'products',
    total: sale.totals.total,
    payments_count: payments.length,
    offline: !deps.online,
  });
  try {
    await deps.startNewCart(sale.cart.shopId);
  } catch (e) {
    // The sale is recorded; only the cart on screen is stale. Say so in the log, carry on.
    console.error(`[pos] new cart not saved after sale ${reference}: ${errorText(e)}`);
  }
  deps.closeCheckout();
  deps.reloadCatalogue();
  // "hors ligne" only when the till could not hand the sale over at once.
  deps.showMessage(
    deps.online ? `Vente ${reference} enregistrée.` : `Vente ${reference} enregistrée hors ligne.`,
  );
  if (payments.some((p) => p.printReceipt)) {
    const receipt = saleReceipt({
      sale,
      orderId,
      reference,
      shop,
      companyName: deps.companyName,
      cashier: deps.cashier,
      showQrCode: deps.showQrCode,
      createdAt: (deps.now ?? Date.now)(),
    });
    // Never awaited: a slow or absent printer must not hold the till.
    void reportPrint(() => deps.print(receipt), `receipt of ${reference}`, deps.showMessage);
  }
  void deps.syncNow().catch((e: unknown) => console.warn(`[pos] sync after sale: ${errorText(e)}`));
  return true;
}

// The finish operation with its recording state, for the payment dialog.
export function useFinishSale(deps: FinishSaleDeps) {
  const [recording, setRecording] = useState(false);
  const latest = useRef(deps);
  useLayoutEffect(() => {
    latest.current = deps;
  });
  const running = useRef(false);
  const finish = useCallback(async (payments: PaymentEntry[]) => {
    if (running.current) return false;
    running.current = true;
    setRecording(true);
    try {
      return await finishSale(latest.current, payments);
    } finally {
      running.current = false;
      setRecording(false);
    }
  }, []);
  return { recording, finish };
}
