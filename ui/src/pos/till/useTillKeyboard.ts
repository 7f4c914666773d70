import { useEffect, useRef } from 'react';
import { createPaymentScanGuard, createScannerWedge, isEnterShortcutTarget } from './scannerWedge';

export interface TillKeyboardOptions {
  // Which dialogs own the keyboard now.
  cameraOpen: boolean;
  paymentOpen: boolean;
  newCustomerOpen: boolean;
  onScan(code: string): void;
  onScanIgnoredDuringPayment(): void;
  onSearchShortcut(): void;
  onToggleView(): void;
  onToggleFullScreen(): void;
  // Enter on the page: opens the payment when the cart allows it.
  onEnter(): void;
}

// One capture listener (the wedge, or the payment dialog's guard) that sees every key before
// the one shortcut listener. Handlers are read through a ref so that the listeners stay
// registered once for the screen's life.
export function useTillKeyboard(options: TillKeyboardOptions) {
  const current = useRef(options);
  useEffect(() => {
    current.current = options;
  });

  useEffect(() => {
    const wedge = createScannerWedge((code) => current.current.onScan(code));
    const guard = createPaymentScanGuard(() => current.current.onScanIgnoredDuringPayment());
    const capture = (e: KeyboardEvent) => {
      const o = current.current;
      if (o.cameraOpen || o.newCustomerOpen) return;
      if (o.paymentOpen) guard(e);
      else wedge(e);
    };
    const shortcuts = (e: KeyboardEvent) => {
      const o = current.current;
      if (e.defaultPrevented) return;
      switch (e.key) {
        case 'F1':
          e.preventDefault();
          o.onSearchShortcut();
          return;
        case 'F2':
          e.preventDefault();
          o.onToggleView();
          return;
        case 'F11':
          e.preventDefault();
          o.onToggleFullScreen();
          return;
        case 'Enter':
          if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
          if (!isEnterShortcutTarget(e.target) || o.newCustomerOpen || o.paymentOpen) return;
          o.onEnter();
      }
    };
    window.addEventListener('keydown', capture, true);
    window.addEventListener('keydown', shortcuts);
    return () => {
      window.removeEventListener('keydown', capture, true);
      window.removeEventListener('keydown', shortcuts);
    };
  }, []);
}
