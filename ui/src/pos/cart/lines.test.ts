import { describe, expect, it } from 'vitest';
import { addLine, changeQuantity, STOCK_LIMIT_MESSAGE } from './lines';
import { cartOf, item, line } from './testing/items';

const strict = { allowNegativeStock: false };
const lenient = { allowNegativeStock: true };

describe('addLine', () => {
  it('puts a new line at the head and raises an existing one where it stands', () => {
    let cart = cartOf(line(1, { id: 'a' }), line(1, { id: 'b' }));
    cart = addLine(cart, item({ id: 'c' }), 'tile', strict).cart;
    expect(cart.items.map((l) => [l.id, l.quantity])).toEqual([
      ['c', 1],
      ['a', 1],
      ['b', 1],
    ]);
    cart = addLine(cart, item({ id: 'b' }), 'barcode', strict).cart;
    expect(cart.items.map((l) => [l.id, l.quantity])).toEqual([
      ['c', 1],
      ['a', 1],
      ['b', 2],
    ]);
  });

  it('reports the added row and its source', () => {
    const change = addLine(cartOf(), item({ id: 'v9', productId: 'p9' }), 'search', strict);
    expect(change.refusal).toBeNull();
    expect(change.events).toEqual([
      {
        name: 'pos_cart_item_added',
        props: { product_id: 'p9', variant_id: 'v9', source: 'search' },
      },
    ]);
  });

  // [case, stock, follows stock, negative stock allowed, units already in the cart, refused]
  it.each([
    ['below the stock', 2, true, false, 1, false],
    ['at the stock', 2, true, false, 2, true],
    ['at the stock with negative stock allowed', 2, true, true, 2, false],
    ['unknown stock is unlimited', null, true, false, 50, false],
    ['a row that does not follow stock', 0, false, false, 3, false],
    ['stock already negative', -1, true, false, 0, true],
  ] as const)('%s', (_name, stock, followStock, allowNegativeStock, inCart, refused) => {
    const row = { id: 'v1', followStock, stockQuantity: stock };
    const cart = inCart > 0 ? cartOf(line(inCart, row)) : cartOf();
    const change = addLine(cart, item(row), 'tile', { allowNegativeStock });
    if (refused) {
      expect(change.refusal).toBe(STOCK_LIMIT_MESSAGE);
      expect(change.cart).toBe(cart);
      expect(change.events).toEqual([]);
    } else {
      expect(change.refusal).toBeNull();
      expect(change.cart.items[0].quantity).toBe(inCart + 1);
    }
  });

  it('counts every line of the same catalogue row against its stock', () => {
    const row = { followStock: true, stockQuantity: 3 };
    const cart = cartOf(
      line(2, { ...row, id: 'v1::opt-a' }),
      line(1, { ...row, id: 'v1::svc::1a2b3c4d' }),
      line(5, { ...row, id: 'v2' }),
    );
    const configured = item({ ...row, id: 'v1::opt-b' });
    expect(addLine(cart, configured, 'tile', strict).refusal).toBe(STOCK_LIMIT_MESSAGE);
    expect(addLine(cart, item({ ...row, id: 'v1' }), 'tile', strict).refusal).toBe(
      STOCK_LIMIT_MESSAGE,
    );
    expect(addLine(cart, configured, 'tile', lenient).cart.items[0]).toMatchObject({
      id: 'v1::opt-b',
      quantity: 1,
    });
  });
});

describe('changeQuantity', () => {
  it('steps up and down by one', () => {
    const cart = cartOf(line(2, { id: 'a' }), line(1, { id: 'b' }));
    const up = changeQuantity(cart, 'a', 1, strict).cart;
    expect(up.items.map((l) => l.quantity)).toEqual([3, 1]);
    const down = changeQuantity(up, 'a', -1, strict).cart;
    expect(down.items.map((l) => l.quantity)).toEqual([2, 1]);
  });

  it('stops silently at the stock left for the row across its lines', () => {
    const row = { followStock: true, stockQuantity: 4 };
    const cart = cartOf(line(1, { ...row, id: 'v1::x' }), line(3, { ...row, id: 'v1::y' }));
    const change = changeQuantity(cart, 'v1::x', 1, strict);
    expect(change).toEqual({ cart, refusal: null, events: [] });
    expect(changeQuantity(cart, 'v1::x', 1, lenient).cart.items[0].quantity).toBe(2);
    const roomy = cartOf(line(1, { ...row, id: 'v1::x' }), line(2, { ...row, id: 'v1::y' }));
    expect(changeQuantity(roomy, 'v1::x', 1, strict).cart.items[0].quantity).toBe(2);
  });

  it('never lowers a quantity with "+" when the stock fell below it', () => {
    const cart = cartOf(line(5, { id: 'v1', followStock: true, stockQuantity: 2 }));
    expect(changeQuantity(cart, 'v1', 1, strict).cart.items[0].quantity).toBe(5);
    expect(changeQuantity(cart, 'v1', -1, strict).cart.items[0].quantity).toBe(4);
  });

  it('removes a line at zero and reports a cancelled sale only when the cart empties', () => {
    const two = cartOf(line(1, { id: 'a' }), line(1, { id: 'b' }));
    const one = changeQuantity(two, 'a', -1, strict);
    expect(one.cart.items.map((l) => l.id)).toEqual(['b']);
    expect(one.events).toEqual([]);
    const none = changeQuantity(one.cart, 'b', -1, strict);
    expect(none.cart.items).toEqual([]);
    expect(none.events).toEqual([{ name: 'pos_sale_cancelled', props: { cart_item_count: 1 } }]);
  });

  it('leaves the cart alone for an unknown line', () => {
    const cart = cartOf(line(1, { id: 'a' }));
    expect(changeQuantity(cart, 'zz', -1, strict).cart).toBe(cart);
  });
});
