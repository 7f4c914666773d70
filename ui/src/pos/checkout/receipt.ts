import type { Shop } from '../types';
import type { SaleRequest } from './sale';
import { changeTotal, taxAmount } from './sale';

// The receipt record the print dispatcher takes.
export interface ReceiptLine {
  title: string;
  quantity: number;
  unitPrice: number;
  lineTotal: number;
}

export interface ReceiptAdjustment {
  label: string;
  amount: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  received: number;
  change: number;
}

export interface ReceiptData {
  reference: string;
  orderId: string;
  createdAt: number;
  shopName: string;
  companyName: string | null;
  currency: string;
  cashier: string | null;
  customer: { name: string; phone: string | null; email: string | null } | null;
  note: string | null;
  lines: ReceiptLine[];
  subtotal: number;
  discounts: ReceiptAdjustment[];
  taxes: ReceiptAdjustment[];
  total: number;
  payments: ReceiptPayment[];
  changeTotal: number;
  qrContent: string;
  showQrCode: boolean;
}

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
      amount: Math.min(
        totals.subtotal,
        isPercent(d.type) ? (totals.subtotal * d.value) / 100 : d.value,
      ),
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
    changeTotal: changeTotal(sale.payments, sale.currencyCode),
    qrContent: input.reference,
    showQrCode: input.showQrCode,
  };
}

function isPercent(type: string | null): boolean {
  return (type ?? '').toLowerCase().includes('percent');
}
