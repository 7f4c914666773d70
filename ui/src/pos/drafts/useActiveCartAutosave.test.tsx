import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import type { Cart } from '../types';
import { cartOf, line } from '../cart/testing/items';
import { loadActiveCart } from './draftStore';
import { useActiveCartAutosave } from './useActiveCartAutosave';

const { twin, db } = setupSqlTwin();

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const withTitles = (...titles: string[]): Cart =>
  cartOf(...titles.map((title) => line(1, { id: title, title })));
const writes = () => twin.bridge.calls.filter((c) => c.name === 'sql|execute').length;

describe('useActiveCartAutosave', () => {
  it('saves once, 150 ms after the last change', async () => {
    const { rerender } = renderHook(({ cart }) => useActiveCartAutosave(db, 'c1', cart), {
      initialProps: { cart: withTitles('Thé') },
    });
    await act(() => vi.advanceTimersByTimeAsync(100));
    rerender({ cart: withTitles('Café', 'Thé') });
    await act(() => vi.advanceTimersByTimeAsync(149));
    expect(writes()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(writes()).toBe(1);
    expect((await loadActiveCart(db, 'c1', 's1'))?.items.map((l) => l.title)).toEqual([
      'Café',
      'Thé',
    ]);
  });

  it("saves a shop's last cart at once when the till moves to another shop before it was due", async () => {
    const { rerender } = renderHook(({ cart }) => useActiveCartAutosave(db, 'c1', cart), {
      initialProps: { cart: { ...withTitles('Thé'), shopId: 'sA' } },
    });
    await act(() => vi.advanceTimersByTimeAsync(200));
    // The last line removed, then straight to another shop.
    rerender({ cart: { ...withTitles(), shopId: 'sA' } });
    await act(() => vi.advanceTimersByTimeAsync(50));
    rerender({ cart: { ...withTitles('Riz'), shopId: 'sB' } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect((await loadActiveCart(db, 'c1', 'sA'))?.items).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect((await loadActiveCart(db, 'c1', 'sB'))?.items.map((l) => l.title)).toEqual(['Riz']);
  });

  it.each([
    ['no shop', 'c1' as string | null, ''],
    ['no company', null, 's1'],
  ])('saves nothing with %s', async (_name, companyId, shopId) => {
    renderHook(() => useActiveCartAutosave(db, companyId, { ...withTitles('Thé'), shopId }));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(writes()).toBe(0);
  });

  it('holds the save of a cart a draft write has taken, and saves it if the write fails', async () => {
    const taken = new Set<Cart>();
    const isTaken = (c: Cart) => taken.has(c);
    const cart = withTitles('Thé');
    taken.add(cart);
    renderHook(() => useActiveCartAutosave(db, 'c1', cart, isTaken));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(writes()).toBe(0);
    taken.delete(cart);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(writes()).toBe(1);
  });

  it('only logs a failed save', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    twin.bridge.handle('sql|execute', () => {
      throw 'database is locked';
    });
    renderHook(() => useActiveCartAutosave(db, 'c1', withTitles('Thé')));
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(log).toHaveBeenCalledWith('[pos] active cart persistence failed', 'database is locked');
  });
});
