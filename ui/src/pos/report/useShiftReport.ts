import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { LocalDatabase } from '../../data';
import { localRead, queryKeys } from '../../data';
import { errorText } from '../../lib/bridge';
import { closedSessionPeriod, currentPeriod, dayPeriod, type ReportPeriod } from './period';
import { loadShiftReport, type ReportScope } from './shiftReport';

export const REPORT_NOT_LOADED = 'Impossible de lire le rapport de caisse.';

// What the figures are read from.
const REPORT_TABLES = ['orders', 'payments', 'sale_ledger', 'sale_ledger_taxes', '_outbox'];

// Which period the person is looking at.
export type ReportChoice =
  | { kind: 'current' }
  | { kind: 'closed'; openedAt: string | null; closedAt: number }
  | { kind: 'day'; day: string };

export interface ShiftReportInput {
  open: boolean;
  db: LocalDatabase | null;
  companyId: string;
  shopId: string;
  deviceCode: string;
  cashControl: boolean;
  sessionOpenedAt: string | null;
  // A session closed just now: the report opens on it.
  closedSession: { openedAt: string | null; closedAt: number } | null;
  now?: () => number;
}

export function periodOf(
  choice: ReportChoice,
  input: Pick<ShiftReportInput, 'cashControl' | 'sessionOpenedAt'>,
  now: number,
): ReportPeriod | null {
  switch (choice.kind) {
    case 'current':
      return currentPeriod({ ...input, now });
    case 'closed':
      return closedSessionPeriod(choice.openedAt, choice.closedAt);
    case 'day':
      return dayPeriod(choice.day, now);
  }
}

// The report's period, chosen by the person, and its figures read from the store.
export function useShiftReport(input: ShiftReportInput) {
  const now = input.now ?? Date.now;
  const initial: ReportChoice = input.closedSession
    ? { kind: 'closed', ...input.closedSession }
    : { kind: 'current' };
  const [choice, setChoice] = useState<ReportChoice>(initial);
  // Reopened, or opened on another closed session: back to what it opens on.
  const [shownFor, setShownFor] = useState({ open: input.open, closed: input.closedSession });
  if (shownFor.open !== input.open || shownFor.closed !== input.closedSession) {
    setShownFor({ open: input.open, closed: input.closedSession });
    if (input.open) setChoice(initial);
  }

  // A running period ends when the report is opened or its period chosen. No sale can be made
  // while it is open; a sync that brings the platform's copies reads the figures again.
  const [readAt, setReadAt] = useState(now);
  const [readFor, setReadFor] = useState<unknown>(null);
  const reloadKey = JSON.stringify([input.open, choice]);
  if (readFor !== reloadKey) {
    setReadFor(reloadKey);
    setReadAt(now());
  }

  const period = periodOf(choice, input, readAt);
  const scope: ReportScope | null =
    period && input.companyId && input.shopId && input.deviceCode
      ? {
          companyId: input.companyId,
          shopId: input.shopId,
          deviceCode: input.deviceCode,
          from: period.from,
          to: period.to,
        }
      : null;

  const query = useQuery({
    queryKey: queryKeys.joined('shiftReport', REPORT_TABLES, { scope }),
    queryFn: async () => {
      try {
        return await loadShiftReport(input.db!, scope!);
      } catch (e) {
        console.error(`[pos] shift report query failed: ${errorText(e)}`);
        throw new Error(REPORT_NOT_LOADED, { cause: e });
      }
    },
    enabled: input.open && input.db !== null && scope !== null,
    ...localRead,
  });

  return {
    choice,
    setChoice,
    period,
    scope,
    readAt,
    report: query.data ?? null,
    loading: query.isPending && query.fetchStatus !== 'idle',
    failed: query.isError,
  };
}
