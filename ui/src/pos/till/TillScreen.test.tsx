import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient } from '@tanstack/react-query';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DataLayerProvider, DESKTOP_DB_URL, LocalDatabase } from '../../data';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { installBridge } from '../../lib/bridge';
import { createAnalytics, createSession, SessionProvider } from '../../session';
import { createLocalAnalyticsClients } from '../../session/localAnalyticsClient';
import { TEST_CONFIG } from '../../shell/testing/shellHarness';
import { line } from '../cart/testing/items';
import { newCart } from '../types';
import { saveActiveCart } from '../drafts/draftStore';
import TillScreen from './TillScreen';

const { twin } = setupSqlTwin();
const run = (sql: string, ...values: unknown[]) => twin.db.prepare(sql).run(...values);

function shop(id: string, name: string) {
  run(
    "INSERT INTO shops (id, company_id, name, currency_code) VALUES (?, 'c1', ?, 'XAF')",
    id,
    name,
  );
}

function product(
  id: string,
  title: string,
  shopId: string,
  barcode: string,
  { stock = null, menus = null }: { stock?: number | null; menus?: string | null } = {},
) {
  run(
    'INSERT INTO products (id, shop_id, title, price, menus) VALUES (?, ?, ?, 500, ?)',
    id,
    shopId,
    title,
    menus,
  );
  run(
    `INSERT INTO product_variants
       (id, product_id, company_id, title, price, barcode, follow_stock, stock_quantity)
     VALUES (?, ?, 'c1', 'Default Title', 500, ?, ?, ?)`,
    `${id}-v`,
    id,
    barcode,
    stock === null ? 0 : 1,
    stock,
  );
}

async function renderTill() {
  const db = await LocalDatabase.load(DESKTOP_DB_URL);
  const client = new QueryClient();
  const session = createSession({
    config: TEST_CONFIG,
    analytics: createAnalytics(async () => createLocalAnalyticsClients()),
  });
  session.store.setAuthenticated({ id: 'u1', sub: 'u1', company: { id: 'c1', name: 'C' } });
  render(
    <SessionProvider session={session}>
      <DataLayerProvider state={{ status: 'ready', db }} queryClient={client}>
        <MemoryRouter initialEntries={['/pos']}>
          <TillScreen />
        </MemoryRouter>
      </DataLayerProvider>
    </SessionProvider>,
  );
}

// A scanner on the page itself: the keys and Enter at once, far within the wedge's gap.
function wedge(code: string) {
  for (const key of [...code, 'Enter'])
    document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
    );
}

beforeEach(() => {
  localStorage.clear();
  twin.bridge.handle('log|log', () => null);
  run("INSERT INTO companies (id, name) VALUES ('c1', 'C')");
  run("INSERT INTO users (id, company_id, permissions) VALUES ('u1', 'c1', NULL)");
});
afterEach(() => {
  cleanup();
});

// The whole suite shares two cores: the screen's first loads may take more than a second.
const SLOW = { timeout: 10_000 };
const picker = () => screen.findByRole('button', { name: 'Choisir une boutique' });

describe('TillScreen', () => {
  it('says so when no shop is synced', async () => {
    await renderTill();
    expect(await screen.findByText('Aucune boutique synchronisée', {}, SLOW)).toBeTruthy();
  });

  it('falls back to the first shop when the stored one is gone, and stores a choice', async () => {
    shop('s1', 'Akwa');
    shop('s2', 'Bastos');
    localStorage.setItem('selectedShopId_c1', 'gone');
    await renderTill();
    await waitFor(async () => expect((await picker()).textContent).toContain('Akwa'), SLOW);
    await userEvent.click(await picker());
    await userEvent.click(screen.getByRole('button', { name: /Bastos/ }));
    await waitFor(async () => expect((await picker()).textContent).toContain('Bastos'), SLOW);
    expect(localStorage.getItem('selectedShopId_c1')).toBe('s2');
  });

  it('reads the catalogue only for the chosen shop, never before it is known', async () => {
    shop('s1', 'Akwa');
    shop('s2', 'Bastos');
    product('p1', 'Jus de bissap', 's1', '2000000000015');
    product('p2', 'Savon noir', 's2', '2000000000022');
    await renderTill();
    expect(await screen.findByText('Jus de bissap', {}, SLOW)).toBeTruthy();
    const reads = twin.bridge.calls.filter(
      (c) => c.name === 'sql|select' && /\bproducts\b/.test(String(c.args.query)),
    );
    expect(reads.length).toBeGreaterThan(0);
    expect(reads.filter((c) => !(c.args.values as unknown[]).includes('s1'))).toEqual([]);
    expect(screen.queryByText('Savon noir')).toBeNull();
  });

  it('adds a wedge scan to the cart, says which, and says when nothing matches', async () => {
    shop('s1', 'Akwa');
    product('p1', 'Jus de bissap', 's1', '2000000000015');
    await renderTill();
    await waitFor(async () => expect((await picker()).textContent).toContain('Akwa'), SLOW);
    act(() => wedge('2000000000015'));
    expect(await screen.findByText('Jus de bissap ajouté au panier.')).toBeTruthy();
    expect(await screen.findByRole('button', { name: 'Augmenter Jus de bissap' })).toBeTruthy();
    expect(((await picker()) as HTMLButtonElement).disabled).toBe(true);

    act(() => wedge('4711'));
    expect(await screen.findByText('Aucun produit trouvé pour le code 4711.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Fermer le message' }));
    expect(screen.queryByText('Aucun produit trouvé pour le code 4711.')).toBeNull();
  });

  it('says only what a scan did: a refusal or a dialog is never reported as added', async () => {
    shop('s1', 'Akwa');
    product('p1', 'Dernier savon', 's1', '2000000000015', { stock: 1 });
    const size = [{ id: 'g', name: 'Taille', required: true, options: [{ id: 'm', name: 'M' }] }];
    product('p2', 'Café', 's1', '2000000000022', { menus: JSON.stringify(size) });
    await renderTill();
    await waitFor(async () => expect((await picker()).textContent).toContain('Akwa'), SLOW);

    act(() => wedge('2000000000015'));
    expect(await screen.findByText('Dernier savon ajouté au panier.')).toBeTruthy();
    act(() => wedge('2000000000015'));
    expect(await screen.findByText('Quantité maximale en stock atteinte.')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Fermer le message' }));

    act(() => wedge('2000000000022'));
    expect(await screen.findByRole('dialog', { name: 'Café' })).toBeTruthy();
    expect(screen.queryByText(/ajouté au panier\.$/)).toBeNull();
  });

  it('keeps a scan made while the till opens and adds it to the shop’s own cart', async () => {
    shop('s1', 'Akwa');
    product('p1', 'Jus de bissap', 's1', '2000000000015');
    product('p2', 'Savon noir', 's1', '2000000000022');
    installBridge(twin.bridge);
    const db = await LocalDatabase.load(DESKTOP_DB_URL);
    const stored = line(1, { id: 'p2-v', productId: 'p2', variantId: 'p2-v', title: 'Savon noir' });
    await saveActiveCart(db, 'c1', { ...newCart('s1'), items: [stored] });
    await renderTill();
    // Before the till has read anything.
    act(() => wedge('2000000000015'));
    expect(
      await screen.findByRole('button', { name: 'Augmenter Jus de bissap' }, SLOW),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Augmenter Savon noir' })).toBeTruthy();
    expect((await picker()).textContent).toContain('Akwa');
  });
});
