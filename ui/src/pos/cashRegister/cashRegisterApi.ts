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
  type Fetched,
} from './cashRules';
import { errorText } from '../../lib/bridge';

export function fetchActiveSessions(admin: AdminRequest): Promise<CashSession[]> {
  return admin('/cash-register-sessions/active').then(toSessions);
}

// A failed call is told apart from an empty list, so the dialogs can say which it was.
export async function fetchDenominations(
  admin: AdminRequest,
  currencyCode: string | null,
): Promise<Fetched<Denomination>> {
  if (!currencyCode) return { available: true, items: [] };
  try {
    const body = await admin('/cash-denominations', {
      query: { currency_code: currencyCode.toUpperCase() },
    });
    return { available: true, items: toDenominations(body) };
  } catch (e) {
    console.warn(`[pos] cash denominations not fetched: ${errorText(e)}`);
    return { available: false };
  }
}

export async function fetchReasons(admin: AdminRequest): Promise<Fetched<DifferenceReason>> {
  try {
    return { available: true, items: toReasons(await admin('/cash-register-sessions/enums')) };
  } catch (e) {
    console.warn(`[pos] cash difference reasons not fetched: ${errorText(e)}`);
    return { available: false };
  }
}

// The session the platform opened, or null when its reply does not carry one: the caller then
// asks for the active session instead of guessing.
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
