import { describe, expect, it } from 'vitest';
import { newCart, type CartLine, type CatalogueItem } from '../types';
import {
  groupByProduct,
  initials,
  parseMenus,
  parseService,
  rowTitles,
  tileQuantity,
  tilesFor,
  tileState,
} from './rules';
import { addLine } from '../cart/lines';
import { catalogueItem } from '../testing/fixtures';

function row(over: Partial<CatalogueItem> & { id: string }): CatalogueItem {
  return catalogueItem({ variantTitle: 'Produit', ...over });
}

describe('rowTitles', () => {
  it.each([
    ['T-shirt', 'Default Title', 'T-shirt', 'T-shirt'],
    ['T-shirt', 'DEFAULT title', 'T-shirt', 'T-shirt'],
    ['T-shirt', '  ', 'T-shirt', 'T-shirt'],
    ['T-shirt', null, 'T-shirt', 'T-shirt'],
    ['T-shirt', 'Rouge', 'Rouge', 'T-shirt - Rouge'],
    ['T-shirt', 'T-shirt rouge', 'T-shirt rouge', 'T-shirt rouge'],
    ['t-shirt', 'Grand T-SHIRT', 'Grand T-SHIRT', 'Grand T-SHIRT'],
    ['  Savon ', ' Citron ', 'Citron', 'Savon - Citron'],
    ['', 'Rouge', 'Rouge', 'Produit - Rouge'],
    [null, null, 'Produit', 'Produit'],
  ])('%j / %j', (product, variant, variantTitle, title) => {
    const titles = rowTitles(product, variant);
    expect(titles.variantTitle).toBe(variantTitle);
    expect(titles.title).toBe(title);
    expect(titles.productTitle).toBe(product?.trim() || 'Produit');
  });
});

describe('parseMenus', () => {
  it('reads groups with their defaults', () => {
    const menus = parseMenus(
      JSON.stringify([
        {
          id: 'm1',
          name: 'Sauce',
          required: true,
          max_choices: 2,
          options: [
            { id: 'o1', name: 'Piment', price_adjustment: 100 },
            { id: 'o2', name: 'Ail' },
          ],
        },
        { name: 'Sans id' },
      ]),
    );
    expect(menus).toEqual([
      {
        id: 'm1',
        name: 'Sauce',
        required: true,
        minChoices: 1,
        maxChoices: 2,
        options: [
          { id: 'o1', name: 'Piment', priceAdjustment: 100 },
          { id: 'o2', name: 'Ail', priceAdjustment: 0 },
        ],
      },
      { id: '', name: 'Sans id', required: false, minChoices: 1, maxChoices: 1, options: [] },
    ]);
  });

  it.each([null, '', 'not json', '{"id":"m"}', '42'])('%j reads as no groups', (column) => {
    expect(parseMenus(column)).toEqual([]);
  });
});

describe('parseService', () => {
  it('names professionals by name, then first and last name, then a fallback', () => {
    const service = parseService(
      JSON.stringify({
        id: 's1',
        duration_minutes: 30,
        professionals: [
          { id: 'u1', name: ' Awa ', first_name: 'X' },
          { id: 'u2', first_name: 'Jean', last_name: 'Mbarga' },
          { id: 'u3', last_name: 'Solo' },
          { id: 'u4' },
        ],
      }),
    );
    expect(service).toEqual({
      id: 's1',
      durationMinutes: 30,
      bufferMinutes: null,
      professionals: [
        { id: 'u1', name: 'Awa' },
        { id: 'u2', name: 'Jean Mbarga' },
        { id: 'u3', name: 'Solo' },
        { id: 'u4', name: 'Professionnel' },
      ],
    });
  });

  it.each([null, '', '{bad', '[1]', '"text"'])('%j reads as no service', (column) => {
    expect(parseService(column)).toBeNull();
  });
});

describe('groupByProduct', () => {
  it('gathers rows in order of first appearance with the lowest price and the first image', () => {
    const rows = [
      row({
        id: 'a1',
        productId: 'a',
        productTitle: 'Alpha',
        price: 500,
        followStock: true,
        stockQuantity: 2,
      }),
      row({ id: 'b', productId: 'b', price: 50 }),
      row({
        id: 'a2',
        productId: 'a',
        price: 300,
        imageSrc: 'asset://x',
        followStock: true,
        stockQuantity: null,
      }),
    ];
    const [a, b] = groupByProduct(rows);
    expect(a).toMatchObject({
      productId: 'a',
      title: 'Alpha',
      minPrice: 300,
      imageSrc: 'asset://x',
      followStock: true,
      stockQuantity: 2,
    });
    expect(a.variants.map((r) => r.id)).toEqual(['a1', 'a2']);
    expect(b).toMatchObject({ productId: 'b', followStock: false, stockQuantity: null });
  });

  it('does not follow stock when one row does not', () => {
    const [g] = groupByProduct([
      row({ id: 'a1', productId: 'a', followStock: true, stockQuantity: 4 }),
      row({ id: 'a2', productId: 'a', followStock: false }),
    ]);
    expect(g.followStock).toBe(false);
    expect(g.stockQuantity).toBeNull();
  });

  it('makes one tile per single-row product and a group tile for several rows', () => {
    const rows = [
      row({ id: 'a1', productId: 'a' }),
      row({ id: 'b', productId: 'b' }),
      row({ id: 'a2', productId: 'a' }),
    ];
    expect(tilesFor(rows, true).map((t) => [t.kind, t.key])).toEqual([
      ['group', 'product:a'],
      ['row', 'b'],
    ]);
    expect(tilesFor(rows, false).map((t) => t.key)).toEqual(['a1', 'b', 'a2']);
  });
});

describe('tile rules', () => {
  it.each([
    // followStock, stock, n, allowNegative → badge, rupture, disabled, tooltip, low stock
    [false, null, 0, false, null, false, false, 'T', null],
    [false, null, 2, false, 2, false, false, 'T', null],
    [true, 3, 3, false, 3, true, true, 'Rupture de stock', null],
    [true, 3, 3, true, 3, true, false, 'T', null],
    // A followed row whose stock is unknown is not limited, as the add does not limit it.
    [true, null, 0, false, null, false, false, 'T', null],
    [true, -2, 0, true, null, true, false, 'T', null],
    [true, 4, 0, false, null, false, false, 'T', '4 en stock'],
    [true, 5, 1, false, 1, false, false, 'T', '5 en stock'],
    [true, 6, 0, false, null, false, false, 'T', null],
  ])(
    'follow %s, stock %s, %s in cart, negative allowed %s',
    (followStock, stockQuantity, n, allow, badge, rupture, disabled, tooltip, low) => {
      expect(tileState({ followStock, stockQuantity }, 'T', n, allow)).toEqual({
        quantityBadge: badge,
        outOfStock: rupture,
        disabled,
        tooltip,
        lowStockBadge: low,
      });
    },
  );

  it('counts every line of the product in the products view, every line of the row in the variants view', () => {
    const line = (id: string, productId: string, quantity: number): CartLine => ({
      ...row({ id, productId }),
      id,
      quantity,
    });
    const cart = {
      ...newCart('s'),
      items: [line('a1', 'a', 2), line('a1::o1+o2', 'a', 1), line('a2', 'a', 4), line('b', 'b', 7)],
    };
    const [group] = tilesFor(
      [row({ id: 'a1', productId: 'a' }), row({ id: 'a2', productId: 'a' })],
      true,
    );
    expect(tileQuantity(cart, group, true)).toBe(7);
    const [a1] = tilesFor([row({ id: 'a1', productId: 'a' })], false);
    expect(tileQuantity(cart, a1, false)).toBe(3);
  });

  // A tile that looks sellable must not be refused by the add, nor the other way round.
  it.each([
    ['plain lines only', [['a1', 2]], 3, false],
    [
      'a configured line reaches the stock',
      [
        ['a1', 2],
        ['a1::opt', 1],
      ],
      3,
      true,
    ],
    [
      'configured lines alone reach the stock',
      [
        ['a1::x', 1],
        ['a1::y', 1],
      ],
      2,
      true,
    ],
    ['another row of the product does not count', [['a2', 5]], 1, false],
    ['an unknown stock limits neither', [['a1', 9]], null, false],
  ] as const)('variants view and add agree: %s', (_, lines, stock, refused) => {
    const stocked = row({ id: 'a1', productId: 'a', followStock: true, stockQuantity: stock });
    const cart = {
      ...newCart('s'),
      items: lines.map(([id, quantity]) => ({ ...stocked, id, quantity })),
    };
    const [tile] = tilesFor([stocked], false);
    const state = tileState(stocked, stocked.title, tileQuantity(cart, tile, false), false);
    expect(state.disabled).toBe(refused);
    expect(addLine(cart, stocked, 'tile', { allowNegativeStock: false }).refusal !== null).toBe(
      refused,
    );
  });
});

describe('initials', () => {
  it.each([
    ['Savon artisanal n° 1', 'SA'],
    ['thé', 'T'],
    ['  élan  vital ', 'ÉV'],
    ['', 'PR'],
    ['   ', 'PR'],
  ])('%j → %s', (title, expected) => {
    expect(initials(title)).toBe(expected);
  });
});
