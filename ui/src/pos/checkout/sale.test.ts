import { describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { durableDeviceCode } from '../../data/device';
import { deviceCode } from '../../lib/device';
import { saleReceipt } from './receipt';
import { orderPayload, paymentPayload } from './sale';
import { cartLine, payment, saleRequest } from './testing';
import { newUlid } from '../../data/ulid';

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
    clear: () => map.clear(),
    key: (i) => [...map.keys()][i] ?? null,
    get length() {
      return map.size;
    },
  };
}

describe('identifiers', () => {
  it('makes a ULID from the time and 16 random characters', () => {
    const zeros = (n: number) => new Uint8Array(n);
    const ones = (n: number) => new Uint8Array(n).fill(0xff);
    expect(newUlid(0, zeros)).toBe('0'.repeat(26));
    expect(newUlid(1469918176385, zeros)).toBe('01ARYZ6S41' + '0'.repeat(16));
    expect(newUlid(2 ** 48 - 1, ones)).toBe('7ZZZZZZZZZ' + 'Z'.repeat(16));
  });

  it.each([
    ['K7QX', 'K7QX'],
    ['k7qx', null],
    ['K1QX', null],
    ['K7QXA', null],
    [null, null],
  ])('keeps the stored device code %j only when well formed', (stored, kept) => {
    const storage = memoryStorage(stored === null ? {} : { posDeviceCode: stored });
    const drawn = deviceCode(storage, () => Uint8Array.from([0, 30, 31, 255]));
    // 0 → A, 30 → 9, 31 → A again, 255 % 31 = 7 → H
    expect(drawn).toBe(kept ?? 'A9AH');
    expect(storage.getItem('posDeviceCode')).toBe(drawn);
  });
});

describe('the device code kept in the store', () => {
  const { twin, db } = setupSqlTwin();

  it.each([
    ['the store wins over local storage', 'K7QX', 'ABCD', 'K7QX'],
    ['local storage fills an empty store', null, 'ABCD', 'ABCD'],
    ['a new code when neither has one', null, null, 'A9AH'],
    // The recovered store's counters are lost: the old code would number its sales again.
    ['a blank code in the store draws a new one, never local storage’s', '', 'A9AH', 'BBBB'],
  ])('%s', async (_, inStore, inStorage, expected) => {
    // A9AH first, then BBBB.
    const draws = [
      [0, 30, 31, 255],
      [1, 1, 1, 1],
    ];
    let drawn = 0;
    const draw = () => Uint8Array.from(draws[Math.min(drawn++, draws.length - 1)]);
    if (inStore !== null) {
      twin.db.prepare('INSERT INTO _device (id, code) VALUES (1, ?)').run(inStore);
    }
    const storage = memoryStorage(inStorage ? { posDeviceCode: inStorage } : {});
    expect(await durableDeviceCode(db, storage, draw)).toBe(expected);
    expect(storage.getItem('posDeviceCode')).toBe(expected);
    // Local storage lost in a kill: the next start keeps the same code.
    expect(await durableDeviceCode(db, memoryStorage(), () => new Uint8Array(4))).toBe(expected);
  });
});

describe('the order payload', () => {
  it('has every key of a plain sale', () => {
    const sale = saleRequest();
    expect(orderPayload(sale, 'O1', '#POS_K7QX_1')).toStrictEqual({
      id: 'O1',
      company_id: 'c1',
      shop_id: 's1',
      customer_id: null,
      customerId: '',
      reference: '#POS_K7QX_1',
      status: 'pending',
      state: 'invoice',
      source: 'POS',
      currency: 'XAF',
      amount: 10000,
      products: [
        { product_id: 'p1', variant_id: 'v1', title: 'Café Grand', price: 1500, quantity: 2 },
        { product_id: 'p2', variant_id: null, title: 'Thé', price: 7000, quantity: 1 },
      ],
      discounts: [],
      taxes: [],
      metadata: { note: '', print_receipt: true, offline_reference: '#POS_K7QX_1' },
      billing: {
        treasury_account_id: 'cash',
        treasury_account_label: 'Caisse',
        method: 'cash',
        subtotal: 10000,
        discount_total: 0,
        tax_total: 0,
        total: 10000,
        status: 'paid',
      },
    });
  });

  it('carries options, services, professionals, customer, discount and taxes', () => {
    const line = cartLine({
      id: 'v1::o1',
      productType: 'service',
      service: { id: 'svc1', durationMinutes: 30, bufferMinutes: null, professionals: [] },
      professionals: [{ userId: 'u1', label: 'Awa', startDatetime: '2026-01-01T10:00' }],
      selectedOptions: [
        {
          menuId: 'm1',
          menuName: 'Taille',
          optionId: 'o1',
          optionName: 'XL',
          priceAdjustment: 200,
        },
      ],
    });
    const sale = saleRequest({
      cart: {
        shopId: 's1',
        customer: { id: 'cu1', name: 'Awa', email: null, phone: '+221' },
        items: [line],
        discountIds: ['d1'],
        taxIds: ['t1', 't2', 't3'],
        note: 'sans sucre',
      },
      totals: { subtotal: 10000, discountTotal: 1000, taxTotal: 1320, total: 10320 },
      payments: [
        payment({
          treasuryAccountId: 'om',
          treasuryAccountLabel: 'OM',
          method: 'mobile',
          amount: 5000,
          printReceipt: false,
        }),
      ],
      discounts: [
        { id: 'd1', title: 'Promo', code: 'P10', type: 'percentage', value: 10, shopIds: [] },
      ],
      taxes: [
        { id: 't1', name: 'TVA', rate: 18, fixedAmount: null, isWithholding: false },
        { id: 't2', name: 'Timbre', rate: null, fixedAmount: 100, isWithholding: false },
        { id: 't3', name: 'Retenue', rate: 5, fixedAmount: null, isWithholding: true },
      ],
    });
    const payload = orderPayload(sale, 'O1', 'R');
    expect(payload.customer_id).toBe('cu1');
    expect(payload.customerId).toBe('cu1');
    expect(payload.products).toStrictEqual([
      {
        product_id: 'p1',
        variant_id: 'v1',
        title: 'Café Grand',
        price: 1500,
        quantity: 1,
        type: 'service',
        service_id: 'svc1',
        professionals: [{ user_id: 'u1', label: 'Awa', start_datetime: '2026-01-01T10:00' }],
        metadata: {
          options: [
            {
              menu_id: 'm1',
              menu_name: 'Taille',
              option_id: 'o1',
              option_name: 'XL',
              price_adjustment: 200,
            },
          ],
        },
      },
    ]);
    expect(payload.discounts).toStrictEqual([
      {
        id: 'd1',
        code: 'P10',
        title: 'Promo',
        discount_type: 'percentage',
        discount_value: 10,
        amount: 1000,
      },
    ]);
    expect(payload.taxes.map((t) => [t.id, t.amount])).toEqual([
      ['t1', 1620],
      ['t2', 100],
      ['t3', -450],
    ]);
    expect(Object.keys(payload.taxes[0])).toEqual([
      'id',
      'name',
      'rate',
      'fixed_amount',
      'is_withholding',
      'amount',
    ]);
    expect(payload.metadata).toStrictEqual({
      note: 'sans sucre',
      print_receipt: false,
      offline_reference: 'R',
    });
    expect(payload.billing).toMatchObject({
      method: 'om',
      treasury_account_id: 'om',
      status: 'partially_paid',
    });
  });

  it('gives the payment payload its id first and the account type as method', () => {
    const p = payment({
      method: 'card',
      methodLabel: 'Carte',
      treasuryAccountId: 'cb',
      treasuryAccountLabel: 'Carte',
      amount: 4000,
      amountReceived: 4000,
    });
    const body = paymentPayload(saleRequest(), p, 'P1', 'O1', '#POS_K7QX_1');
    expect(JSON.stringify(body)).toBe(
      JSON.stringify({
        id: 'P1',
        order_id: 'O1',
        company_id: 'c1',
        shop_id: 's1',
        amount: 4000,
        method: 'card',
        treasury_account_id: 'cb',
        treasury_account_label: 'Carte',
        metadata: {
          amount_received: 4000,
          change_amount: 0,
          method_label: 'Carte',
          offline_reference: '#POS_K7QX_1',
        },
      }),
    );
  });
});

describe('the sale receipt', () => {
  it('is filled from the sale, the shop and the user', () => {
    const sale = saleRequest({
      cart: {
        ...saleRequest().cart,
        customer: { id: 'cu1', name: 'Awa', email: 'a@x', phone: null },
        note: '  merci  ',
      },
      totals: { subtotal: 10000, discountTotal: 10000, taxTotal: 0, total: 0 },
      discounts: [
        { id: 'd1', title: '', code: null, type: 'fixed', value: 12000, shopIds: [] },
        { id: 'd2', title: '', code: 'P5', type: 'percentage', value: 5, shopIds: [] },
      ],
      payments: [payment({ amount: 0, amountReceived: 500, changeAmount: 500 })],
    });
    const receipt = saleReceipt({
      sale,
      orderId: 'O1',
      reference: '#POS_K7QX_3',
      shop: { id: 's1', companyId: 'c1', name: 'Dakar', currencyCode: 'XOF', currencyName: 'FCFA' },
      companyName: null,
      cashier: 'Moussa',
      showQrCode: true,
      createdAt: 42,
    });
    expect(receipt).toMatchObject({
      reference: '#POS_K7QX_3',
      orderId: 'O1',
      createdAt: 42,
      shopName: 'Dakar',
      companyName: null,
      currency: 'FCFA',
      cashier: 'Moussa',
      customer: { name: 'Awa', phone: null, email: 'a@x' },
      note: 'merci',
      subtotal: 10000,
      total: 0,
      discounts: [
        { label: 'Remise', amount: 10000 },
        { label: 'P5', amount: 500 },
      ],
      payments: [{ label: 'Caisse', amount: 0, received: 500, change: 500 }],
      changeTotal: 500,
      qrContent: '#POS_K7QX_3',
      showQrCode: true,
    });
    expect(receipt.lines[0]).toEqual({
      title: 'Café Grand',
      quantity: 2,
      unitPrice: 1500,
      lineTotal: 3000,
    });
  });
});
