import { discountAmount } from '../cart/totals';
import type { Shop } from '../types';
import type { SaleRequest } from './sale';
import { changeTotal, taxAmount } from './sale';

import type { ReceiptData } from '../../printing/types';

export type { ReceiptData };

export function saleReceipt(input: {
  sale: SaleRequest;
  orderId: string;
  reference: string;
  shop: Shop;
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
  createdAt: number;
}): ReceiptData {
  const { sale, shop } = input;
  const { cart, totals } = sale;
  const note = cart.note.trim();
  return {
    reference: input.reference,
    orderId: input.orderId,
    createdAt: input.createdAt,
    shopName: shop.name,
    companyName: input.companyName,
    currency: shop.currencyName,
    cashier: input.cashier,
    customer: cart.customer
      ? { name: cart.customer.name, phone: cart.customer.phone, email: cart.customer.email }
      : null,
    note: note === '' ? null : note,
    lines: cart.items.map((line) => ({
      title: line.title,
      quantity: line.quantity,
      unitPrice: line.price,
      lineTotal: line.price * line.quantity,
    })),
    subtotal: totals.subtotal,
    discounts: sale.discounts.map((d) => ({
      label: d.title || d.code || 'Remise',
      amount: discountAmount(d, totals.subtotal),
    })),
    taxes: sale.taxes.map((t) => ({
      label: t.name,
      amount: taxAmount(t, totals),
    })),
    total: totals.total,
    payments: sale.payments.map((p) => ({
      label: p.methodLabel,
      amount: p.amount,
      received: p.amountReceived,
      change: p.changeAmount,
    })),
    changeTotal: changeTotal(sale.payments),
    qrContent: input.reference,
    showQrCode: input.showQrCode,
  };
}
