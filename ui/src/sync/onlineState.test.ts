import { afterEach, expect, it, vi } from 'vitest';
import { createOnlineState } from './onlineState';

afterEach(() => vi.useRealTimers());

it('follows the flag until every starter has stopped', () => {
  vi.useFakeTimers();
  const win = Object.assign(new EventTarget(), {
    navigator: { onLine: undefined as boolean | undefined },
    setInterval: (handler: () => void, ms: number) => setInterval(handler, ms) as unknown as number,
    clearInterval: (id: number) => clearInterval(id),
  });
  const state = createOnlineState(win);
  // An unknown flag counts as online.
  expect(state.online).toBe(true);
  const seen: boolean[] = [];
  state.subscribe((online) => seen.push(online));

  const stopRoot = state.start();
  const stopProvider = state.start();
  win.navigator.onLine = false;
  vi.advanceTimersByTime(5000);
  expect(seen).toEqual([false]);

  stopRoot();
  stopRoot();
  // Still followed for the other starter.
  win.navigator.onLine = true;
  win.dispatchEvent(new Event('online'));
  expect(seen).toEqual([false, true]);

  stopProvider();
  win.navigator.onLine = false;
  win.dispatchEvent(new Event('offline'));
  vi.advanceTimersByTime(10_000);
  expect(seen).toEqual([false, true]);
  expect(state.online).toBe(true);
});
