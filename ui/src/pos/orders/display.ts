import type { ReceiptData } from '../checkout/receipt';
import type { Shop } from '../types';
import type { OrderSummary } from './listOrders';

export function sourceBadge(source: string | null): string {
  const trimmed = (source ?? '').trim();
  const lower = trimmed.toLowerCase();
  if (lower === 'pos') return 'Caisse';
  if (['online', 'website', 'web', 'shop', ''].includes(lower)) return 'En ligne';
  return trimmed;
}

export function syncBadge(syncStatus: string): string | null {
  if (syncStatus === 'synced') return null;
  return syncStatus === 'error' ? "Erreur d'envoi" : 'À synchroniser';
}

export function paymentBadge(billingStatus: string | null): string | null {
  if (!billingStatus) return null;
  if (billingStatus === 'paid') return 'Payée';
  if (billingStatus === 'partially_paid') return 'Partielle';
  return 'Non payée';
}

const WHEN = new Intl.DateTimeFormat('fr-FR', {
  day: '2-digit',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
});

export function orderWhen(createdAt: number): string {
  return WHEN.format(new Date(createdAt));
}

// The receipt of a stored order printed again: its amounts as recorded, each payment with the
// amount received and the change its metadata kept, marked as a duplicate (which also keeps
// the cash drawer shut).
export function reprintReceipt(input: {
  order: OrderSummary;
  shops: Shop[];
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
}): ReceiptData {
  const { order } = input;
  const shop = input.shops.find((s) => s.id === order.shopId);
  return {
    reference: order.reference,
    orderId: order.id,
    createdAt: order.createdAt,
    shopName: shop?.name ?? 'Orbeka',
    companyName: input.companyName,
    currency: shop?.currencyName || order.currency || '',
    cashier: input.cashier,
    customer: order.customerName ? { name: order.customerName, phone: null, email: null } : null,
    note: order.note,
    lines: order.lines.map((l) => ({
      title: l.title || 'Produit',
      quantity: l.quantity,
      unitPrice: l.price,
      lineTotal: l.price * l.quantity,
    })),
    subtotal: order.subtotal,
    discounts: order.discountTotal !== 0 ? [{ label: 'Remises', amount: order.discountTotal }] : [],
    taxes: order.taxTotal !== 0 ? [{ label: 'Taxes', amount: order.taxTotal }] : [],
    total: order.amount,
    payments: order.payments.map((p) => ({
      label: p.label,
      amount: p.amount,
      received: p.received,
      change: p.change,
    })),
    // In hundredths, so that two change amounts such as 0.1 and 0.2 add up to what they show.
    changeTotal: order.payments.reduce((sum, p) => sum + Math.round(p.change * 100), 0) / 100,
    qrContent: order.reference,
    showQrCode: input.showQrCode,
    duplicate: true,
  };
}
