import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { createRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { invalidateTables } from '../../data';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import type { HostArgs } from '../../lib/bridge';
import { newCart, type Cart } from '../types';
import { CataloguePane, VIEW_MODE_KEY, type CataloguePaneProps } from './CataloguePane';

let client: QueryClient;
// Catalogue reads wait on this while it is set, to answer them out of order.
let hold: ((search: unknown) => Promise<void> | null) | null = null;

const { twin, db } = setupSqlTwin({
  bridge: (own) => ({
    async invoke(name: string, args: HostArgs) {
      const values = (args.values ?? []) as unknown[];
      if (name === 'sql|select' && /FROM products p/.test(String(args.query)) && hold) {
        await hold(values[0]);
      }
      return own.bridge.invoke(name, args);
    },
  }),
});

beforeEach(() => {
  hold = null;
  client = new QueryClient();
});

function seed(sql: string) {
  twin.db.exec(sql);
}

function pane(over: Partial<CataloguePaneProps> = {}) {
  const props: CataloguePaneProps = {
    db,
    companyId: 'cmp',
    shopId: '',
    currencyName: 'FCFA',
    cart: newCart('s1'),
    allowNegativeStock: false,
    productsOnly: true,
    onProductsOnlyChange: vi.fn(),
    onAdd: vi.fn(),
    onError: vi.fn(),
    searchInputRef: createRef<HTMLInputElement>(),
    onOpenScanner: vi.fn(),
    showShortcutLegend: true,
    ...over,
  };
  const shown = (p: CataloguePaneProps) => (
    <QueryClientProvider client={client}>
      <CataloguePane {...p} />
    </QueryClientProvider>
  );
  const view = render(shown(props));
  return {
    props,
    view,
    rerender: (next: Partial<CataloguePaneProps>) => view.rerender(shown({ ...props, ...next })),
  };
}

const searchField = () => screen.getByPlaceholderText('Rechercher un produit, SKU ou code-barres');

describe('CataloguePane', () => {
  it('shows loading, then the empty catalogue, then the search miss', async () => {
    pane();
    expect(screen.getByText('Chargement du catalogue…')).toBeTruthy();
    await screen.findByText('Aucun produit synchronisé dans le catalogue.');
    fireEvent.change(searchField(), { target: { value: 'savon' } });
    await screen.findByText('Aucun produit ne correspond à la recherche.');
    fireEvent.click(screen.getByRole('button', { name: 'Effacer la recherche' }));
    expect((searchField() as HTMLInputElement).value).toBe('');
    expect(screen.getByText('Recherche')).toBeTruthy();
  });

  it('reads its rows first on opening, the collections after', async () => {
    seed(`INSERT INTO products (id, shop_id, title) VALUES ('a', 's1', 'Savon')`);
    pane({ shopId: 's1' });
    const reads = () =>
      twin.bridge.calls
        .filter((c) => c.name === 'sql|select')
        .map((c) => String(c.args.query))
        .map((q) =>
          /FROM collection/.test(q) ? 'collections' : /FROM products p/.test(q) ? 'rows' : null,
        )
        // The search index's own upkeep reads too, beside the pane's reads.
        .filter((read) => read !== null);
    await waitFor(() => expect(reads()).toContain('collections'));
    expect(reads()[0]).toBe('rows');
  });

  it('keeps only the answer to the latest search', async () => {
    seed(`INSERT INTO products (id, shop_id, title, price) VALUES
      ('a', 's1', 'Savon', 500), ('b', 's1', 'Sauce', 700)`);
    pane();
    await screen.findByText('Savon');
    let releaseFirst!: () => void;
    const first = new Promise<void>((resolve) => (releaseFirst = resolve));
    hold = (value) => (value === '%sav%' ? first : null);
    fireEvent.change(searchField(), { target: { value: 'sav' } });
    await waitFor(() => expect(hold).not.toBeNull());
    await new Promise((r) => setTimeout(r, 150));
    fireEvent.change(searchField(), { target: { value: 'sauce' } });
    await waitFor(() => expect(screen.queryByText('Savon')).toBeNull());
    await act(async () => releaseFirst());
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByText('Savon')).toBeNull();
    expect(screen.getByText('Sauce')).toBeTruthy();
  });

  it('reads afresh a search typed back to what it was', async () => {
    seed(`INSERT INTO products (id, shop_id, title) VALUES ('a', 's1', 'Savon')`);
    pane();
    await screen.findByText('Savon');
    seed(`UPDATE products SET title = 'Savon noir' WHERE id = 'a'`);
    fireEvent.change(searchField(), { target: { value: 's' } });
    fireEvent.change(searchField(), { target: { value: '' } });
    expect(await screen.findByText('Savon noir')).toBeTruthy();
  });

  it('reports a failed read and keeps the rows shown', async () => {
    seed(`INSERT INTO products (id, shop_id, title) VALUES ('a', 's1', 'Savon')`);
    const { props } = pane();
    await screen.findByText('Savon');
    hold = () => Promise.reject('disque plein');
    act(() => void invalidateTables(client, ['products']));
    await waitFor(() => expect(props.onError).toHaveBeenCalledWith('disque plein'));
    expect(screen.getByText('Savon')).toBeTruthy();
    hold = () => Promise.reject(new Error(''));
    act(() => void invalidateTables(client, ['media_cache']));
    await waitFor(() =>
      expect(props.onError).toHaveBeenLastCalledWith('Impossible de charger le catalogue.'),
    );
  });

  it.each([
    ['', 'tile'],
    ['sav', 'search'],
  ])('adds a tile clicked with the search "%s" as from the %s', async (search, source) => {
    seed(`INSERT INTO products (id, shop_id, title) VALUES ('a', 's1', 'Savon')`);
    const { props } = pane();
    fireEvent.change(searchField(), { target: { value: search } });
    await waitFor(() => expect(screen.queryByText('Chargement du catalogue…')).toBeNull());
    fireEvent.click(await screen.findByRole('button', { name: /Savon/ }));
    expect(props.onAdd).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), source);
  });

  it('groups variants under one tile whose picker adds them and folds the ones out of stock', async () => {
    seed(`INSERT INTO products (id, shop_id, title) VALUES ('tee', 's1', 'T-shirt');
      INSERT INTO product_variants (id, product_id, title, price, follow_stock, stock_quantity, position) VALUES
        ('r', 'tee', 'Rouge', 3000, 1, 2, 1), ('b', 'tee', 'Bleu', 2500, 0, NULL, 2),
        ('v', 'tee', 'Vert', 2800, 1, 0, 3)`);
    const cart: Cart = { ...newCart('s1'), items: [] };
    const { props } = pane({ cart });
    const tile = await screen.findByRole('button', { name: /T-shirt/ });
    expect(tile.textContent).toContain('Dès 2\u202f500 FCFA');
    fireEvent.click(tile);
    const dialog = await screen.findByRole('dialog');
    expect(
      within(dialog).getByText('3 variantes — choisissez celle à ajouter au panier.'),
    ).toBeTruthy();
    expect(within(dialog).getByText('2 en stock')).toBeTruthy();
    expect(within(dialog).queryByText('T-shirt - Vert')).toBeNull();
    fireEvent.click(within(dialog).getByText('Variantes en rupture (1)').nextElementSibling!);
    expect(within(dialog).getByText('T-shirt - Vert')).toBeTruthy();
    fireEvent.click(within(dialog).getByText('T-shirt - Bleu'));
    expect(props.onAdd).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }), 'tile');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(within(dialog).getByText('Masquer')).toBeTruthy();
  });

  it('renders only the visible rows and moves the focus with the arrows, scrolling to it', async () => {
    const values = Array.from(
      { length: 400 },
      (_, i) => `('p${String(i).padStart(3, '0')}', 's1', 'Produit ${String(i).padStart(3, '0')}')`,
    );
    seed(`INSERT INTO products (id, shop_id, title) VALUES ${values.join(',')}`);
    const { view } = pane();
    await screen.findByText('Produit 000');
    const tiles = () => view.container.querySelectorAll('[data-tile-index]');
    expect(tiles().length).toBeGreaterThan(0);
    expect(tiles().length).toBeLessThan(100);
    const columns = Number(
      view.container.querySelector('[data-columns]')!.getAttribute('data-columns'),
    );

    const first = screen.getByText('Produit 000').closest('button')!;
    first.focus();
    fireEvent.keyDown(first, { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'ArrowRight' });
    expect(document.activeElement?.textContent).toContain('Produit 001');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toContain(
      `Produit ${String(1 + columns).padStart(3, '0')}`,
    );
    // Far down: the tile is not rendered until the grid scrolls to it.
    for (let i = 0; i < 15; i++) fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    const reached = 1 + columns * 16;
    expect(document.activeElement?.getAttribute('data-tile-index')).toBe(String(reached));
    expect(screen.queryByText('Produit 000')).toBeNull();
  }, 30_000);

  it('filters by collection chips and keeps the grid size preference', async () => {
    seed(`INSERT INTO collections (id, company_id, title, parent_collection_id) VALUES
        ('food', 'cmp', 'Alimentation', NULL), ('drinks', 'cmp', 'Boissons', 'food');
      INSERT INTO products (id, shop_id, title) VALUES ('j', 's1', 'Jus'), ('s', 's1', 'Savon');
      INSERT INTO product_collections VALUES ('j', 'drinks')`);
    pane();
    await screen.findByText('Savon');
    fireEvent.click(await screen.findByRole('button', { name: /Alimentation/ }));
    await waitFor(() => expect(screen.queryByText('Savon')).toBeNull());
    expect(screen.getByText('Jus')).toBeTruthy();
    const child = screen.getByRole('button', { name: /Boissons/ });
    fireEvent.click(child);
    expect(screen.getByRole('button', { name: /Boissons/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    fireEvent.click(screen.getByRole('button', { name: /Boissons/ }));
    expect(screen.getByRole('button', { name: /Alimentation/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Tous les produits' }));
    await screen.findByText('Savon');

    fireEvent.click(screen.getByRole('button', { name: 'Changer la taille de grille' }));
    expect(localStorage.getItem(VIEW_MODE_KEY)).toBe('large');
  });
});
