import { describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installBridge } from '../../lib/bridge';
import { queryWrapper } from '../../data/testing/queryWrapper';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import type { Cart } from '../types';
import { cartOf, line } from '../cart/testing/items';
import { DraftStrip } from './DraftStrip';
import { listDrafts, loadActiveCart, saveDraft } from './draftStore';
import { AUTOSAVE_DELAY_MS } from './useActiveCartAutosave';
import { DRAFT_SAVED_MESSAGE, useDrafts } from './useDrafts';

const { twin, db } = setupSqlTwin();

const inShop = (shopId: string, ...titles: string[]): Cart => ({
  ...cartOf(...titles.map((title) => line(1, { id: title, title }))),
  shopId,
});

// The till's use of the drafts, reduced to the cart, the strip and the save button.
function Till({ initial, onMessage }: { initial: Cart; onMessage(text: string): void }) {
  const [cart, setCart] = useState(initial);
  const drafts = useDrafts({ db, companyId: 'c1', cart, setCart, showMessage: onMessage });
  return (
    <>
      <DraftStrip
        drafts={drafts.drafts}
        onRestore={(d) => void drafts.restore(d)}
        onDelete={(d) => void drafts.remove(d)}
      />
      <p data-testid="cart">{`${cart.shopId}: ${cart.items.map((l) => l.title).join(' + ')}`}</p>
      <button type="button" onClick={() => void drafts.saveCurrent()}>
        Enregistrer comme brouillon
      </button>
    </>
  );
}

const cartText = () => screen.getByTestId('cart').textContent;
const strip = () => screen.queryByRole('list', { name: 'Brouillons' });

describe('drafts at the till', () => {
  it('saves, lists, restores across shops and deletes', async () => {
    const user = userEvent.setup();
    const messages: string[] = [];
    await saveDraft(db, 'c1', inShop('sA', 'Riz'), Date.now() - 90_000);
    render(<Till initial={inShop('sB', 'Café', 'Thé')} onMessage={(m) => messages.push(m)} />, {
      wrapper: queryWrapper(),
    });
    expect(await screen.findByText('il y a 2 min')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Enregistrer comme brouillon' }));
    await waitFor(() => expect(within(strip()!).getAllByRole('listitem')).toHaveLength(2));
    expect(cartText()).toBe('sB: ');
    expect(messages).toEqual([DRAFT_SAVED_MESSAGE]);
    const [newest, older] = within(strip()!).getAllByRole('listitem');
    expect(newest.textContent).toContain("à l'instantCafé, Thé");
    expect(older.textContent).toContain('Riz');

    // Restoring with an empty cart parks nothing and takes the draft's own shop.
    await user.click(within(older).getByRole('button', { name: /Riz/ }));
    await waitFor(() => expect(cartText()).toBe('sA: Riz'));
    await waitFor(() => expect(within(strip()!).getAllByRole('listitem')).toHaveLength(1));

    // Restoring over a cart with lines parks them first.
    await user.click(within(strip()!).getByRole('button', { name: /Café, Thé/ }));
    await waitFor(() => expect(cartText()).toBe('sB: Café + Thé'));
    await waitFor(() => expect(screen.getByText('Riz')).toBeTruthy());
    expect((await listDrafts(db, 'c1')).map((d) => d.cart.shopId)).toEqual(['sA']);

    await user.click(screen.getByRole('button', { name: 'Supprimer le brouillon' }));
    await waitFor(() => expect(strip()).toBeNull());
    expect(await listDrafts(db, 'c1')).toEqual([]);
  });

  it('never lets an autosave due during a restore put the parked goods back in their shop', async () => {
    await saveDraft(db, 'c1', inShop('sA', 'Riz'));
    // The host runs calls in the order they come; the restore's batch is held until released,
    // while the autosave of the cart on screen falls due.
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let queue: Promise<unknown> = Promise.resolve();
    installBridge({
      invoke(name, args) {
        const run = queue.then(async () => {
          if (name === 'sql|batch') await gate;
          return twin.bridge.invoke(name, args);
        });
        queue = run.catch(() => undefined);
        return run;
      },
    });
    render(<Till initial={inShop('sB', 'Beurre')} onMessage={() => {}} />, {
      wrapper: queryWrapper(),
    });
    await userEvent.click(await screen.findByRole('button', { name: /Riz/ }));
    await new Promise((r) => setTimeout(r, AUTOSAVE_DELAY_MS + 100));
    release();
    await waitFor(() => expect(cartText()).toBe('sA: Riz'));
    await new Promise((r) => setTimeout(r, AUTOSAVE_DELAY_MS + 100));

    expect((await loadActiveCart(db, 'c1', 'sB'))?.items).toEqual([]);
    expect((await loadActiveCart(db, 'c1', 'sA'))?.items.map((l) => l.title)).toEqual(['Riz']);
    expect((await listDrafts(db, 'c1')).map((d) => d.cart.items[0].title)).toEqual(['Beurre']);
  });

  it('keeps the cart and says so when the draft cannot be written', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    twin.bridge.handle('sql|batch', () => {
      throw 'disk full';
    });
    const messages: string[] = [];
    render(<Till initial={inShop('s1', 'Café')} onMessage={(m) => messages.push(m)} />, {
      wrapper: queryWrapper(),
    });
    await userEvent.click(screen.getByRole('button', { name: 'Enregistrer comme brouillon' }));
    await waitFor(() => expect(messages).toHaveLength(1));
    expect(messages[0]).not.toBe(DRAFT_SAVED_MESSAGE);
    expect(cartText()).toBe('s1: Café');
  });
});
