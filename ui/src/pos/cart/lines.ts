import { catalogueRowId, trackedStock, type AddSource, type Cart, type CartLine } from '../types';

export const STOCK_LIMIT_MESSAGE = 'Quantité maximale en stock atteinte.';

// A usage event the caller hands to the till's reporter.
export interface CartEvent {
  name: 'pos_cart_item_added' | 'pos_sale_cancelled';
  props: Record<string, string | number | null>;
}

export interface CartChange {
  cart: Cart;
  // The message-bar text of a refused change, else null (the cart is then unchanged).
  refusal: string | null;
  events: CartEvent[];
}

// What can become a line: a catalogue row, or a row configured with options or professionals.
export type LineCandidate = Omit<CartLine, 'quantity'>;

export interface StockPolicy {
  allowNegativeStock: boolean;
}

// Units already in the cart for the catalogue row of `lineId`, across every line built from it:
// the stock of a row is shared by its differently configured lines.
function unitsOfRow(cart: Cart, lineId: string, except?: string): number {
  const row = catalogueRowId(lineId);
  return cart.items
    .filter((line) => line.id !== except && catalogueRowId(line.id) === row)
    .reduce((sum, line) => sum + line.quantity, 0);
}

// The stock that bounds a line, or null when nothing does.
function stockBound(line: LineCandidate, policy: StockPolicy): number | null {
  return policy.allowNegativeStock ? null : trackedStock(line);
}

export function addLine(
  cart: Cart,
  item: LineCandidate,
  source: AddSource,
  policy: StockPolicy,
): CartChange {
  const bound = stockBound(item, policy);
  if (bound !== null && unitsOfRow(cart, item.id) >= bound) {
    return { cart, refusal: STOCK_LIMIT_MESSAGE, events: [] };
  }
  const existing = cart.items.find((line) => line.id === item.id);
  const items = existing
    ? cart.items.map((line) =>
        line === existing ? { ...line, quantity: line.quantity + 1 } : line,
      )
    : [{ ...item, quantity: 1 }, ...cart.items];
  return {
    cart: { ...cart, items },
    refusal: null,
    events: [
      {
        name: 'pos_cart_item_added',
        props: { product_id: item.productId, variant_id: item.variantId, source },
      },
    ],
  };
}

// Moves a line by one unit. "+" stops silently at the stock left for the line's row and never
// lowers a quantity; "−" lowers by exactly one and removes the line at 0.
export function changeQuantity(
  cart: Cart,
  lineId: string,
  step: 1 | -1,
  policy: StockPolicy,
): CartChange {
  const line = cart.items.find((l) => l.id === lineId);
  if (!line) return { cart, refusal: null, events: [] };

  let quantity = line.quantity + step;
  const bound = stockBound(line, policy);
  if (step > 0 && bound !== null) {
    const left = bound - unitsOfRow(cart, lineId, lineId);
    quantity = Math.max(line.quantity, Math.min(quantity, left));
  }
  if (quantity === line.quantity) return { cart, refusal: null, events: [] };

  const items =
    quantity <= 0
      ? cart.items.filter((l) => l !== line)
      : cart.items.map((l) => (l === line ? { ...l, quantity } : l));
  const events: CartEvent[] =
    items.length === 0 ? [{ name: 'pos_sale_cancelled', props: { cart_item_count: 1 } }] : [];
  return { cart: { ...cart, items }, refusal: null, events };
}
