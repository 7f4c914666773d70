import { useCallback, useState } from 'react';

// When the company's open cash session started, as the platform last said. Sessions live on
// the platform only; kept here so that a till restarted offline still reports from the
// session's start.
const key = (companyId: string) => `posCashSessionOpenedAt_${companyId}`;

function stored(companyId: string): string | null {
  try {
    return companyId ? localStorage.getItem(key(companyId)) : null;
  } catch {
    return null;
  }
}

export function useCashSessionStart(
  companyId: string,
): [string | null, (openedAt: string | null) => void] {
  const [value, setValue] = useState(() => ({ companyId, openedAt: stored(companyId) }));
  const current = value.companyId === companyId ? value.openedAt : stored(companyId);
  if (value.companyId !== companyId) setValue({ companyId, openedAt: current });
  const set = useCallback(
    (openedAt: string | null) => {
      setValue({ companyId, openedAt });
      try {
        if (openedAt === null) localStorage.removeItem(key(companyId));
        else localStorage.setItem(key(companyId), openedAt);
      } catch {
        // Storage refused: the session's start is known until the till closes.
      }
    },
    [companyId],
  );
  return [current, set];
}
