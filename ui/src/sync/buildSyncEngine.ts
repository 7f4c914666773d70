import type { QueryClient } from '@tanstack/react-query';
import { localReset } from '../data';
import { SYNC_INTERVAL_MS, SyncEngine } from './engine';
import { syncHandlers } from './handlers';
import { createPostSyncHook, noProductMediaPass, type ProductMediaPass } from './postSync';
import { PULL_LIMIT, SyncPuller } from './puller';
import { SyncPusher } from './pusher';
import { SyncStore } from './syncStore';
import { getDeviceId } from '../lib/device';
import { createSyncTransport, syncBaseUrl, type HttpRequest } from './transport';

export const PUSH_BATCH_SIZE = 50;

export interface BuildSyncEngineOptions {
  queryClient: QueryClient;
  // The platform API base URL.
  apiUrl: string;
  getAccessToken: () => Promise<string | null>;
  // Read afresh at every use.
  getCompanyId: () => string | null;
  isOnline: () => boolean;
  runProductMediaPass?: ProductMediaPass;
  deviceId?: string;
  request?: HttpRequest;
  // Deadline of one sync request; the transport's own unless given.
  requestTimeoutMs?: number;
  now?: () => number;
}

// A ready, unstarted engine for the signed-in company. The cache is first scoped to that
// company: a change of company wipes the previous one's synced rows and cursors.
export async function buildSyncEngine(options: BuildSyncEngineOptions): Promise<SyncEngine> {
  const { queryClient, getCompanyId } = options;
  const companyId = getCompanyId();
  if (companyId && (await localReset(companyId))) {
    void queryClient.invalidateQueries();
  }

  const store = await SyncStore.open(getCompanyId);
  const transport = createSyncTransport({
    baseUrl: syncBaseUrl(options.apiUrl),
    getAccessToken: options.getAccessToken,
    getCompanyId,
    deviceId: options.deviceId ?? getDeviceId(),
    request: options.request,
    timeoutMs: options.requestTimeoutMs,
  });
  return new SyncEngine(
    {
      store,
      pusher: new SyncPusher(store, transport, PUSH_BATCH_SIZE),
      puller: new SyncPuller({ transport, store, limit: PULL_LIMIT }),
    },
    {
      entities: syncHandlers.entities,
      intervalMs: SYNC_INTERVAL_MS,
      isOnline: options.isOnline,
      onSynced: createPostSyncHook(queryClient, options.runProductMediaPass ?? noProductMediaPass),
      now: options.now ?? Date.now,
    },
  );
}
