import { describe, expect, it, vi } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { newCart } from '../types';
import { finishSale, type FinishSaleDeps } from './finishSale';
import { payment, saleRequest } from './testing';

const { twin, db } = setupSqlTwin();

function deps(over: Partial<FinishSaleDeps> = {}) {
  const steps: string[] = [];
  const step =
    (name: string, result?: () => Promise<unknown>) =>
    (...args: unknown[]) => {
      steps.push(args.length ? `${name} ${args.map(String).join(' ')}` : name);
      return (result ? result() : Promise.resolve()) as Promise<void>;
    };
  const sale = saleRequest({
    discounts: [],
    cart: { ...saleRequest().cart, discountIds: ['d1'] },
  });
  const value: FinishSaleDeps = {
    db,
    companyId: 'c1',
    shop: { id: 's1', companyId: 'c1', name: 'Dakar', currencyCode: 'XAF', currencyName: 'FCFA' },
    cart: sale.cart,
    totals: sale.totals,
    reference: {
      discounts: [
        { id: 'd1', title: 'Promo', code: null, type: 'fixed', value: 0, shopIds: [] },
        { id: 'd2', title: 'Autre', code: null, type: 'fixed', value: 5, shopIds: [] },
      ],
      taxes: [],
    },
    deviceCode: 'K7QX',
    startNewCart: step('new cart'),
    closeCheckout: step('close'),
    reloadCatalogue: step('reload'),
    showMessage: step('message'),
    report: (event, props) => steps.push(`${event} ${JSON.stringify(props)}`),
    online: false,
    syncNow: step('sync'),
    print: step('print', () => new Promise(() => {})),
    companyName: 'Orbeka SARL',
    cashier: 'Moussa',
    showQrCode: false,
    ...over,
  };
  return { value, steps };
}

describe('finishing a sale', () => {
  it('records it, clears the till, hands the receipt over without waiting, then syncs', async () => {
    const { value, steps } = deps();
    await expect(finishSale(value, [payment()])).resolves.toBe(true);
    const [completed, ...rest] = steps;
    expect(JSON.parse(completed.replace('pos_sale_completed ', ''))).toMatchObject({
      reference: '#POS_K7QX_1',
      items_count: 2,
      shop_id: 's1',
      has_customer: false,
      revenue_type: 'products',
      total: 10000,
      payments_count: 1,
      offline: true,
    });
    expect(rest).toEqual([
      'new cart s1',
      'close',
      'reload',
      'message Vente #POS_K7QX_1 enregistrée hors ligne.',
      'print [object Object]',
      'sync',
    ]);
    const [op] = twin.db.prepare("SELECT payload FROM _outbox WHERE entity = 'orders'").all() as {
      payload: string;
    }[];
    // The sold cart is gone from the shop's active cart in the same transaction.
    expect(twin.db.prepare('SELECT id, cart_json FROM pos_drafts').all()).toEqual([
      { id: 'active:c1:s1', cart_json: JSON.stringify(newCart('s1')) },
    ]);
    // Only the discounts the cart holds.
    expect(JSON.parse(op.payload).discounts.map((d: { id: string }) => d.id)).toEqual(['d1']);
  });

  it.each([
    [true, 'Vente #POS_K7QX_1 enregistrée.', false],
    [false, 'Vente #POS_K7QX_1 enregistrée hors ligne.', true],
  ])('online %s: says %j and reports offline %s', async (online, message, offline) => {
    const { value, steps } = deps({ online });
    await finishSale(value, [payment({ printReceipt: false })]);
    expect(steps).toContain(`message ${message}`);
    expect(steps[0]).toContain(`"offline":${offline}`);
  });

  it('prints nothing when no payment asked for a receipt', async () => {
    const { value, steps } = deps();
    await finishSale(value, [payment({ printReceipt: false })]);
    expect(steps.some((s) => s.startsWith('print'))).toBe(false);
  });

  it('keeps the cart and the dialog when the sale cannot be recorded', async () => {
    twin.db.exec('DROP TABLE payments');
    const { value, steps } = deps();
    await expect(finishSale(value, [payment()])).resolves.toBe(false);
    expect(steps).toEqual(["message Impossible d'enregistrer la vente."]);
  });

  it.each([
    [
      'its own text',
      'Imprimante injoignable : 192.168.1.50:9100',
      'Imprimante injoignable : 192.168.1.50:9100',
    ],
    ['the fixed sentence', '', "Impossible d'imprimer le reçu."],
    [
      'the host’s head without its system detail',
      'Envoi de l’impression impossible: Broken pipe',
      'Envoi de l’impression impossible.',
    ],
  ])('shows a failed print with %s; the sale stays', async (_, failure, shown) => {
    const { value, steps } = deps({ print: vi.fn(() => Promise.reject(failure)) });
    await expect(finishSale(value, [payment()])).resolves.toBe(true);
    await vi.waitFor(() => expect(steps.at(-1)).toBe(`message ${shown}`));
    expect(twin.db.prepare('SELECT COUNT(*) AS n FROM orders').get()).toEqual({ n: 1 });
  });
});
