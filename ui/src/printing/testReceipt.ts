import type { PrinterSettings, ReceiptData } from './types';

// The fixed demonstration ticket of the settings dialog's test button.
export function buildTestReceipt(
  settings: Pick<PrinterSettings, 'transport'>,
  now: number,
): ReceiptData {
  return {
    reference: '#POS_ORDER_TEST',
    orderId: 'test',
    createdAt: now,
    shopName: 'Ma boutique',
    companyName: null,
    currency: 'FCFA',
    cashier: null,
    customer: null,
    note: 'Impression de test',
    lines: [{ title: 'Article de démonstration', quantity: 1, unitPrice: 1000, lineTotal: 1000 }],
    subtotal: 1000,
    discounts: [],
    taxes: [],
    total: 1000,
    payments: [{ label: 'Espèces', amount: 1000, received: 1000, change: 0 }],
    changeTotal: 0,
    qrContent: `test:${settings.transport}`,
    showQrCode: true,
  };
}
