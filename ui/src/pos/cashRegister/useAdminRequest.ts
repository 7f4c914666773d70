import { useMemo } from 'react';
import { createAdminRequest, type AdminRequest } from '../../lib/adminRequest';
import { getEmbedToken, platformConfig } from '../../session';

// One admin client for the till's life: the bar and the customer search share its token.
export function useAdminRequest(apiUrl: string = platformConfig.apiUrl): AdminRequest {
  return useMemo(
    () => createAdminRequest({ apiUrl, getEmbedToken: () => getEmbedToken(apiUrl) }),
    [apiUrl],
  );
}
