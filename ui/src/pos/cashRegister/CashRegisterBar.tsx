import { useCallback, useEffect, useMemo, useState } from 'react';
import type { AdminRequest } from '../../lib/adminRequest';
import type { Shop, TreasuryAccount } from '../types';
import { fetchActiveSessions } from './cashRegisterApi';
import {
  barView,
  cashAccounts,
  sessionForShop,
  type BarState,
  type CashSession,
} from './cashRules';
import { CloseSessionDialog } from './CloseSessionDialog';
import { OpenSessionDialog } from './OpenSessionDialog';

export const CASH_PERMISSIONS = {
  view: 'cash_registers.view',
  open: 'cash_registers.open',
  close: 'cash_registers.close',
} as const;

export interface CashRegisterBarProps {
  admin: AdminRequest;
  online: boolean;
  can(permission: string): boolean;
  shop: Shop | null;
  treasuryAccounts: TreasuryAccount[];
  format(amount: number): string;
  showMessage(text: string): void;
  // When the shop's open session started (null when none is known): the shift report's period.
  onSessionOpenedAt?(openedAt: string | null): void;
  // A session this till just closed, with the time it closed.
  onSessionClosed?(session: CashSession, closedAt: number): void;
}

const TONES = {
  grey: 'border-slate-200 bg-slate-100 text-slate-600',
  green: 'border-emerald-200 bg-emerald-50 text-emerald-800',
  amber: 'border-amber-200 bg-amber-50 text-amber-800',
};

// The company's open sessions as last fetched (null until a fetch has succeeded). Fetched when
// the bar is first shown online, whenever the application comes back online, and on demand.
function useActiveSessions(admin: AdminRequest, active: boolean) {
  const [sessions, setSessions] = useState<CashSession[] | null>(null);
  const [wasActive, setWasActive] = useState(active);
  const [generation, setGeneration] = useState(0);
  // Going offline forgets what was fetched: coming back shows "checking" until a new answer.
  if (wasActive !== active) {
    setWasActive(active);
    setSessions(null);
  }

  useEffect(() => {
    if (!active) return;
    let current = true;
    fetchActiveSessions(admin).then(
      (list) => {
        if (current) setSessions(list);
      },
      // Silent: the bar stays on "checking" until a later fetch succeeds.
      () => undefined,
    );
    // An answer that arrives after going offline, or after a newer fetch began, is dropped.
    return () => {
      current = false;
    };
  }, [admin, active, generation]);

  const refresh = useCallback(() => {
    setSessions(null);
    setGeneration((g) => g + 1);
  }, []);

  return { sessions, setSessions, refresh };
}

export function CashRegisterBar({
  admin,
  online,
  can,
  shop,
  treasuryAccounts,
  format,
  showMessage,
  onSessionOpenedAt,
  onSessionClosed,
}: CashRegisterBarProps) {
  const visible = can(CASH_PERMISSIONS.view);
  const { sessions, setSessions, refresh } = useActiveSessions(admin, visible && online);
  const [dialog, setDialog] = useState<'open' | 'close' | null>(null);
  const accounts = useMemo(
    () => cashAccounts(treasuryAccounts, shop?.id ?? ''),
    [treasuryAccounts, shop?.id],
  );
  const session = sessions ? sessionForShop(sessions, accounts) : null;
  // Told only what the platform answered: offline or while checking, the session is unknown
  // rather than closed.
  const known = sessions !== null;
  const openedAt = session?.openedAt ?? null;
  useEffect(() => {
    if (known) onSessionOpenedAt?.(openedAt);
  }, [known, openedAt, onSessionOpenedAt]);

  let state: BarState;
  if (!visible) state = { kind: 'hidden' };
  else if (!online) state = { kind: 'offline' };
  else if (sessions === null) state = { kind: 'checking' };
  else if (session) state = { kind: 'open', session };
  else state = { kind: 'closed' };

  const view = barView(
    state,
    { canOpen: can(CASH_PERMISSIONS.open), canClose: can(CASH_PERMISSIONS.close) },
    format,
  );
  if (!view) return null;

  return (
    <div
      className={`flex items-center justify-between gap-3 border-b px-4 py-2 text-sm ${TONES[view.tone]}`}
      data-testid="cash-register-bar"
      data-state={state.kind}
    >
      <span>{view.text}</span>
      {view.action === 'open' && (
        <button
          type="button"
          className="rounded-md bg-amber-600 px-3 py-1 text-xs font-medium text-white hover:bg-amber-700"
          onClick={() => setDialog('open')}
        >
          Ouvrir la caisse
        </button>
      )}
      {view.action === 'close' && (
        <button
          type="button"
          className="rounded-md bg-emerald-700 px-3 py-1 text-xs font-medium text-white hover:bg-emerald-800"
          onClick={() => setDialog('close')}
        >
          Clôturer
        </button>
      )}
      {dialog === 'open' && (
        <OpenSessionDialog
          onClose={() => setDialog(null)}
          admin={admin}
          currencyCode={shop?.currencyCode || null}
          accounts={accounts}
          format={format}
          showMessage={showMessage}
          onOpened={(opened) => {
            // A reply without its session still opened one: ask the platform which.
            if (!opened) refresh();
            else setSessions((list) => [opened, ...(list ?? []).filter((s) => s.id !== opened.id)]);
          }}
        />
      )}
      {dialog === 'close' && session && (
        <CloseSessionDialog
          onClose={() => setDialog(null)}
          admin={admin}
          session={session}
          currencyCode={shop?.currencyCode || null}
          format={format}
          showMessage={showMessage}
          onClosed={() => {
            onSessionClosed?.(session, Date.now());
            refresh();
          }}
        />
      )}
    </div>
  );
}
