import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPaymentScanGuard, createScannerWedge, isEnterShortcutTarget } from './scannerWedge';

let clock = 0;
const now = () => clock;
let cleanup: (() => void)[] = [];

function listen(handler: (e: KeyboardEvent) => void) {
  window.addEventListener('keydown', handler, true);
  cleanup.push(() => window.removeEventListener('keydown', handler, true));
}

// What reaches the page after the capture listener: the keys that were not stopped.
function afterCapture() {
  const seen: string[] = [];
  const record = (e: KeyboardEvent) => {
    if (!e.defaultPrevented) seen.push(e.key);
  };
  window.addEventListener('keydown', record);
  cleanup.push(() => window.removeEventListener('keydown', record));
  return seen;
}

function type(target: Element, text: string, msPerKey: number, enter = true) {
  for (const key of [...text, ...(enter ? ['Enter'] : [])]) {
    clock += msPerKey;
    target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  }
}

beforeEach(() => {
  clock = 1000;
  document.body.innerHTML = `
    <main><div id="page" tabindex="0"></div><input id="search" /><button id="btn">b</button></main>
    <div role="dialog"><input id="amount" /></div>`;
});
afterEach(() => {
  for (const c of cleanup) c();
  cleanup = [];
});

const el = (id: string) => document.getElementById(id)!;

describe('createScannerWedge', () => {
  it.each([
    ['a fast 13-digit code', 'page', '2000000000015', 10, ['2000000000015'], []],
    ['the same digits typed slowly', 'page', '2000000000015', 150, [], ['Enter']],
    ['a fast 3-character code', 'page', 'ABC', 10, [], ['Enter']],
    ['a code typed into the search field', 'search', '2000000000015', 10, [], ['Enter']],
    ['a code typed inside a dialog', 'amount', '2000000000015', 10, [], ['Enter']],
    ['a code padded with spaces', 'page', ' 12345 ', 10, ['12345'], []],
  ])('%s', (_label, target, text, ms, scans, enters) => {
    const onScan = vi.fn();
    listen(createScannerWedge(onScan, now));
    const seen = afterCapture();
    type(el(target), text, ms);
    expect(onScan.mock.calls.map((c) => c[0])).toEqual(scans);
    expect(seen.filter((k) => k === 'Enter')).toEqual(enters);
  });

  it('starts anew after a pause and ignores keys held with Control', () => {
    const onScan = vi.fn();
    listen(createScannerWedge(onScan, now));
    type(el('page'), '999', 10, false);
    clock += 500;
    el('page').dispatchEvent(
      new KeyboardEvent('keydown', { key: 'v', ctrlKey: true, bubbles: true }),
    );
    type(el('page'), '4711', 10);
    expect(onScan.mock.calls).toEqual([['4711']]);
  });
});

describe('createPaymentScanGuard', () => {
  function setup(initial: string) {
    const amount = el('amount') as HTMLInputElement;
    amount.value = initial;
    // Stands for the browser's default action: a key not stopped types into the field.
    const typeInto = (e: KeyboardEvent) => {
      if (!e.defaultPrevented && e.key.length === 1) amount.value += e.key;
    };
    const onIgnored = vi.fn();
    listen(createPaymentScanGuard(onIgnored, now));
    amount.addEventListener('keydown', typeInto);
    cleanup.push(() => amount.removeEventListener('keydown', typeInto));
    const seen = afterCapture();
    return { amount, onIgnored, seen };
  }

  it('drops a scan typed into the amount field, restores the field and swallows its Enter', () => {
    const { amount, onIgnored, seen } = setup('5000');
    type(amount, '2000000000015', 10);
    expect(amount.value).toBe('5000');
    expect(onIgnored).toHaveBeenCalledTimes(1);
    expect(seen).not.toContain('Enter');
  });

  it.each([
    ['typing at a person’s pace', '12000', 120],
    ['a quick pair of keys', '12', 20],
  ])('keeps %s and its Enter', (_label, text, ms) => {
    const { amount, onIgnored, seen } = setup('');
    type(amount, text, ms);
    expect(amount.value).toBe(text);
    expect(onIgnored).not.toHaveBeenCalled();
    expect(seen).toContain('Enter');
  });
});

describe('isEnterShortcutTarget', () => {
  it.each([
    ['the page', 'page', true],
    ['the body', null, true],
    ['a field', 'search', false],
    ['a button', 'btn', false],
    ['a dialog', 'amount', false],
  ])('%s', (_label, id, expected) => {
    expect(isEnterShortcutTarget(id ? el(id) : document.body)).toBe(expected);
  });
});
