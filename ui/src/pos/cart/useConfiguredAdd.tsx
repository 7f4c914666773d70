import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { AddSource, Cart, CatalogueItem } from '../types';
import { addLine, changeQuantity, type CartChange, type LineCandidate } from './lines';
import { OptionDialog } from './OptionDialog';
import { ProfessionalDialog } from './ProfessionalDialog';

export interface ConfiguredAddOptions {
  cart: Cart;
  setCart(cart: Cart): void;
  allowNegativeStock: boolean;
  // The company's settings variables; its `order` object may waive the professional choice.
  variables: Record<string, unknown> | null;
  report(event: string, props: Record<string, unknown>): void;
  showMessage(text: string): void;
  currencyName: string;
}

function isOn(value: unknown): boolean {
  return value === true || value === 1 || value === 'true';
}

// Services go through the professional dialog unless the company lets the platform assign a
// professional and overflow the opening hours.
export function needsProfessional(
  item: CatalogueItem,
  variables: Record<string, unknown> | null,
): boolean {
  if (item.productType !== 'services' || !item.service?.professionals.length) return false;
  const order = variables?.order;
  const settings =
    typeof order === 'object' && order !== null ? (order as Record<string, unknown>) : {};
  return !(
    isOn(settings.allow_automaticaly_assign_professional) &&
    isOn(settings.allow_service_hours_overflow)
  );
}

type OpenDialog = { kind: 'options' | 'professionals'; item: CatalogueItem; source: AddSource };

// What became of a press or a scan: its caller says "added" only when a line really went in.
export type AddOutcome = 'added' | 'refused' | 'dialog';

// The one entry point of tiles, the variant picker and scans: a product with options or a booked
// service goes through its dialog, anything else is added at once.
export function useConfiguredAdd({
  cart,
  setCart,
  allowNegativeStock,
  variables,
  report,
  showMessage,
  currencyName,
}: ConfiguredAddOptions): {
  configuredAdd(item: CatalogueItem, source: AddSource): AddOutcome;
  changeLineQuantity(lineId: string, step: 1 | -1): void;
  dialogs: ReactNode;
} {
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  // Scans can arrive faster than renders: each change builds on the last cart handed out, not
  // on the one of the last render; a cart replaced by the till (a sale, a draft) takes over once
  // it is rendered.
  const latest = useRef(cart);
  const handedOut = useRef(new WeakSet<Cart>());
  useEffect(() => {
    if (!handedOut.current.has(cart)) latest.current = cart;
  }, [cart]);

  const apply = useCallback(
    (change: CartChange): AddOutcome => {
      if (change.refusal) showMessage(change.refusal);
      if (change.cart !== latest.current) {
        latest.current = change.cart;
        handedOut.current.add(change.cart);
        setCart(change.cart);
      }
      for (const event of change.events) report(event.name, event.props);
      return change.refusal ? 'refused' : 'added';
    },
    [setCart, report, showMessage],
  );

  const add = useCallback(
    (line: LineCandidate, source: AddSource) =>
      apply(addLine(latest.current, line, source, { allowNegativeStock })),
    [apply, allowNegativeStock],
  );

  const configuredAdd = useCallback(
    (item: CatalogueItem, source: AddSource): AddOutcome => {
      if (item.menus.length > 0) {
        setDialog({ kind: 'options', item, source });
        return 'dialog';
      }
      if (needsProfessional(item, variables)) {
        setDialog({ kind: 'professionals', item, source });
        return 'dialog';
      }
      return add(item, source);
    },
    [add, variables],
  );

  const changeLineQuantity = useCallback(
    (lineId: string, step: 1 | -1) => {
      apply(changeQuantity(latest.current, lineId, step, { allowNegativeStock }));
    },
    [apply, allowNegativeStock],
  );

  const confirm = (line: LineCandidate) => {
    if (dialog) add(line, dialog.source);
    setDialog(null);
  };
  const cancel = () => setDialog(null);

  const dialogs = (
    <>
      <OptionDialog
        item={dialog?.kind === 'options' ? dialog.item : null}
        currencyName={currencyName}
        onConfirm={confirm}
        onCancel={cancel}
      />
      <ProfessionalDialog
        item={dialog?.kind === 'professionals' ? dialog.item : null}
        onConfirm={confirm}
        onCancel={cancel}
      />
    </>
  );

  return { configuredAdd, changeLineQuantity, dialogs };
}
