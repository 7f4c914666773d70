// Barcode scanners that act as keyboards type a whole code, then Enter, far faster than a person.
// Speed is the only way to tell them apart from typing, so both listeners below keep the time of
// the previous key.

// A scanner's keys come closer together than this; a person's rarely do.
export const WEDGE_GAP_MS = 80;
export const MIN_SCAN_LENGTH = 4;
// Inside the payment dialog a misread burst would wipe what the cashier typed, so only keys far
// closer together than anyone types are taken for a scanner there.
export const PAYMENT_SCAN_GAP_MS = 50;

export type Clock = () => number;

function element(target: EventTarget | null): Element | null {
  return target instanceof Element ? target : null;
}

export function insideDialog(target: EventTarget | null): boolean {
  return element(target)?.closest('[role="dialog"], [role="alertdialog"], dialog') != null;
}

function editable(el: Element): boolean {
  const tag = el.tagName;
  return (
    tag === 'INPUT' ||
    tag === 'TEXTAREA' ||
    tag === 'SELECT' ||
    (el instanceof HTMLElement && (el.isContentEditable || el.contentEditable === 'true'))
  );
}

// Keys typed into a field or a dialog belong to it, never to the scanner.
export function isFieldTarget(target: EventTarget | null): boolean {
  const el = element(target);
  return el !== null && (editable(el) || insideDialog(el));
}

// Enter opens the payment only from the page itself: on a button or a link it presses that.
export function isEnterShortcutTarget(target: EventTarget | null): boolean {
  const el = element(target);
  if (el === null) return true;
  if (isFieldTarget(el)) return false;
  return el.closest('button, a[href], [role="button"], [role="link"]') === null;
}

const printable = (e: KeyboardEvent) => e.key.length === 1 && !e.ctrlKey && !e.metaKey;

// The window-wide capture listener of the wedge: returns the handler to register while no
// dialog that owns the keyboard (camera, payment, new customer) is open.
export function createScannerWedge(onScan: (code: string) => void, now: Clock = Date.now) {
  let buffer = '';
  let last = -Infinity;
  return (e: KeyboardEvent) => {
    if (isFieldTarget(e.target)) return;
    const t = now();
    if (t - last > WEDGE_GAP_MS) buffer = '';
    last = t;
    if (e.key === 'Enter') {
      const code = buffer.trim();
      buffer = '';
      if (code.length < MIN_SCAN_LENGTH) return;
      // The scanner's Enter must not reach the shortcuts, where it would open the payment.
      e.preventDefault();
      e.stopImmediatePropagation();
      onScan(code);
      return;
    }
    if (printable(e)) buffer += e.key;
  };
}

// Sets a field's text the way typing does, so that a controlled input's owner sees the change.
function restoreValue(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto =
    field instanceof HTMLTextAreaElement
      ? HTMLTextAreaElement.prototype
      : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value')?.set?.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

// While the payment dialog is open the wedge is off, and a scan would type its digits into the
// amount field and press Enter on the dialog. This capture listener watches the speed of the
// keys: the first keys of a burst land as typed (a quick pair from the cashier must not be
// lost), and once the burst is long enough to be a code, the field gets back the text it had
// before the burst, the rest of the burst is dropped and its closing Enter swallowed.
export function createPaymentScanGuard(onIgnored: () => void, now: Clock = Date.now) {
  let last = -Infinity;
  let burst = 0;
  let before: { field: HTMLInputElement | HTMLTextAreaElement; value: string } | null = null;
  let scanning = false;
  const drop = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  return (e: KeyboardEvent) => {
    const t = now();
    const fast = t - last <= PAYMENT_SCAN_GAP_MS;
    last = t;
    if (!fast) {
      burst = 0;
      scanning = false;
      before = null;
    }
    if (e.key === 'Enter') {
      if (scanning) drop(e);
      burst = 0;
      scanning = false;
      return;
    }
    if (!printable(e)) return;
    if (burst === 0) {
      const target = e.target;
      before =
        target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement
          ? { field: target, value: target.value }
          : null;
    }
    burst += 1;
    if (scanning) {
      drop(e);
    } else if (burst >= MIN_SCAN_LENGTH) {
      scanning = true;
      drop(e);
      if (before) restoreValue(before.field, before.value);
      onIgnored();
    }
  };
}
