// The drawer's calls to the platform. Sessions live only there: nothing here touches the
// local store.

import type { AdminRequest } from '../../lib/adminRequest';
import {
  toDenominations,
  toReasons,
  toSession,
  toSessions,
  type CashSession,
  type Denomination,
  type DifferenceReason,
} from './cashRules';

export function fetchActiveSessions(admin: AdminRequest): Promise<CashSession[]> {
  return admin('/cash-register-sessions/active').then(toSessions);
}

// Failures read as none: the dialogs then work with what they have.
export async function fetchDenominations(
  admin: AdminRequest,
  currencyCode: string | null,
): Promise<Denomination[]> {
  if (!currencyCode) return [];
  try {
    return toDenominations(
      await admin('/cash-denominations', { query: { currency_code: currencyCode.toUpperCase() } }),
    );
  } catch {
    return [];
  }
}

export async function fetchReasons(admin: AdminRequest): Promise<DifferenceReason[]> {
  try {
    return toReasons(await admin('/cash-register-sessions/enums'));
  } catch {
    return [];
  }
}

export async function openSession(
  admin: AdminRequest,
  payload: Record<string, unknown>,
): Promise<CashSession | null> {
  const body = await admin('/cash-register-sessions', { method: 'POST', body: payload });
  return toSession((body as { session?: unknown } | null)?.session);
}

export async function closeSession(
  admin: AdminRequest,
  sessionId: string,
  payload: Record<string, unknown>,
): Promise<{ requiresApproval: boolean }> {
  const body = await admin(`/cash-register-sessions/${encodeURIComponent(sessionId)}/close`, {
    method: 'POST',
    body: payload,
  });
  return {
    requiresApproval: (body as { requires_approval?: unknown } | null)?.requires_approval === true,
  };
}
