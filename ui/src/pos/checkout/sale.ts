import { exactSum } from '../../lib/amounts';
import { discountAmount } from '../cart/totals';
import type { Cart, CartLine, CartTotals, Discount, Tax } from '../types';
import { billingStatus, type PaymentEntry } from './payment';

// What `createSale` records: the cart as it stands when "Terminer" is pressed.
export interface SaleRequest {
  companyId: string;
  cart: Cart;
  totals: CartTotals;
  // Never empty.
  payments: PaymentEntry[];
  currencyCode: string;
  discounts: Discount[];
  taxes: Tax[];
  // Who sold, for the shift report; kept on this till only.
  cashier?: { id: string | null; name: string | null };
}

export function orderReference(deviceCode: string, number: number): string {
  return `#POS_${deviceCode}_${number}`;
}

// A tax's amount on the cart: its fixed amount when it has one, else its rate on what is left
// after the discount; negative when it is withheld.
export function taxAmount(tax: Tax, totals: CartTotals): number {
  const base =
    tax.fixedAmount !== null && tax.fixedAmount !== undefined
      ? tax.fixedAmount
      : (Math.max(0, totals.subtotal - totals.discountTotal) * (tax.rate ?? 0)) / 100;
  // Unrounded, like the cart's tax total that the amounts of the payload add up to.
  return tax.isWithholding ? -base : base;
}

function productEntry(line: CartLine): Record<string, unknown> {
  const entry: Record<string, unknown> = {
    product_id: line.productId,
    variant_id: line.variantId ?? null,
    title: line.title,
    price: line.price,
    quantity: line.quantity,
  };
  if (line.productType && line.productType.trim() !== '') entry.type = line.productType;
  if (line.service?.id) entry.service_id = line.service.id;
  if (line.professionals && line.professionals.length > 0) {
    entry.professionals = line.professionals.map((p) => ({
      user_id: p.userId,
      label: p.label,
      start_datetime: p.startDatetime,
    }));
  }
  if (line.selectedOptions && line.selectedOptions.length > 0) {
    entry.metadata = {
      options: line.selectedOptions.map((o) => ({
        menu_id: o.menuId,
        menu_name: o.menuName,
        option_id: o.optionId,
        option_name: o.optionName,
        price_adjustment: o.priceAdjustment,
      })),
    };
  }
  return entry;
}

export function orderPayload(sale: SaleRequest, orderId: string, reference: string) {
  const { cart, totals, payments, currencyCode } = sale;
  const first = payments[0];
  const customerId = cart.customer?.id ?? null;
  return {
    id: orderId,
    company_id: sale.companyId,
    shop_id: cart.shopId,
    customer_id: customerId,
    customerId: customerId ?? '',
    reference,
    status: 'pending',
    state: 'invoice',
    source: 'POS',
    currency: currencyCode,
    amount: totals.total,
    products: cart.items.map(productEntry),
    discounts: sale.discounts.map((d) => ({
      id: d.id,
      code: d.code,
      title: d.title,
      discount_type: d.type,
      discount_value: d.value,
      amount: discountAmount(d, totals.subtotal),
    })),
    taxes: sale.taxes.map((t) => ({
      id: t.id,
      name: t.name,
      rate: t.rate,
      fixed_amount: t.fixedAmount,
      is_withholding: t.isWithholding,
      amount: taxAmount(t, totals),
    })),
    metadata: {
      note: cart.note,
      print_receipt: payments.some((p) => p.printReceipt),
      offline_reference: reference,
    },
    billing: {
      treasury_account_id: first?.treasuryAccountId ?? null,
      treasury_account_label: first?.treasuryAccountLabel ?? null,
      // The platform reads the account id here, not the account's type.
      method: first?.treasuryAccountId ?? null,
      subtotal: totals.subtotal,
      discount_total: totals.discountTotal,
      tax_total: totals.taxTotal,
      total: totals.total,
      status: billingStatus(totals.total, payments),
    },
  };
}

export function paymentPayload(
  sale: SaleRequest,
  payment: PaymentEntry,
  paymentId: string,
  orderId: string,
  reference: string,
) {
  return {
    id: paymentId,
    order_id: orderId,
    company_id: sale.companyId,
    shop_id: sale.cart.shopId,
    amount: payment.amount,
    method: payment.method,
    treasury_account_id: payment.treasuryAccountId,
    treasury_account_label: payment.treasuryAccountLabel,
    metadata: {
      amount_received: payment.amountReceived,
      change_amount: payment.changeAmount,
      method_label: payment.methodLabel,
      offline_reference: reference,
    },
  };
}

export function changeTotal(payments: PaymentEntry[]): number {
  return exactSum(payments.map((p) => p.changeAmount));
}
