import type { ReceiptData } from '../types';

// A full receipt record for tests; each test overrides what it is about.
export function sampleReceipt(overrides: Partial<ReceiptData> = {}): ReceiptData {
  return {
    reference: '#POS_A1_42',
    orderId: '01J0000000000000000000000',
    createdAt: new Date(2026, 0, 5, 9, 3, 7).getTime(),
    shopName: 'Boutique Centre',
    companyName: 'Orbeka SARL',
    currency: 'FCFA',
    cashier: 'Awa',
    customer: { name: 'Jean Dupont', phone: '+221 77 000 00 00', email: 'jean@example.test' },
    note: 'Livrer demain',
    lines: [
      { title: 'Café moulu', quantity: 2, unitPrice: 1500, lineTotal: 3000 },
      { title: 'Sucre', quantity: 0.5, unitPrice: 800, lineTotal: 400 },
    ],
    subtotal: 3400,
    discounts: [{ label: 'Remise fidélité', amount: 200 }],
    taxes: [{ label: 'TVA 18%', amount: 576 }],
    total: 3776,
    payments: [{ label: 'Espèces', amount: 3776, received: 5000, change: 1224 }],
    changeTotal: 1224,
    qrContent: '#POS_A1_42',
    showQrCode: true,
    ...overrides,
  };
}
