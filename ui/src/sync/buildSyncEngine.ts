import type { QueryClient } from '@tanstack/react-query';
import { localReset, refreshSearchIndex, type LocalDatabase } from '../data';
import { SYNC_INTERVAL_MS, SyncEngine } from './engine';
import { syncHandlers } from './handlers';
import { createPostSyncHook } from './postSync';
import { PULL_LIMIT, SyncPuller } from './puller';
import { SyncPusher } from './pusher';
import { SyncStore } from './syncStore';
import { errorText } from '../lib/bridge';
import { getDeviceId } from '../lib/device';
import { createSyncTransport, syncBaseUrl, type HttpRequest, type SyncChange } from './transport';

export const PUSH_BATCH_SIZE = 50;

export interface BuildSyncEngineOptions {
  queryClient: QueryClient;
  // The store opened at boot.
  db: LocalDatabase;
  // The platform API base URL.
  apiUrl: string;
  getAccessToken: () => Promise<string | null>;
  // Read afresh at every use.
  getCompanyId: () => string | null;
  isOnline: () => boolean;
  // Runs after every successful tick, on the engine's store; told whether the image columns may
  // have changed since the last tick (always at the first).
  runProductMediaPass?: (db: LocalDatabase, catalogueChanged: boolean) => Promise<boolean>;
  deviceId?: string;
  request?: HttpRequest;
  // Deadline of one sync request; the transport's own unless given.
  requestTimeoutMs?: number;
  now?: () => number;
}

// A ready, unstarted engine for the signed-in company. The cache is first scoped to that
// company: a change of company wipes the previous one's synced rows and cursors.
export async function buildSyncEngine(options: BuildSyncEngineOptions): Promise<SyncEngine> {
  const { queryClient, db, getCompanyId, runProductMediaPass } = options;
  const companyId = getCompanyId();
  if (companyId && (await localReset(db, companyId))) {
    void queryClient.invalidateQueries();
  }

  const store = await SyncStore.open(db, getCompanyId);
  const transport = createSyncTransport({
    baseUrl: syncBaseUrl(options.apiUrl),
    getAccessToken: options.getAccessToken,
    getCompanyId,
    deviceId: options.deviceId ?? getDeviceId(),
    request: options.request,
    timeoutMs: options.requestTimeoutMs,
  });
  // Only pulled products (their variants inside) change the image columns the media pass reads;
  // this engine's first pass follows a possible reset of the store.
  let catalogueChanged = true;
  const pullStore = {
    getCursor: (entity: string) => store.getCursor(entity),
    applyPage: async (entity: string, changes: SyncChange[], cursor: string | null) => {
      await store.applyPage(entity, changes, cursor);
      if (entity === 'products' && changes.length > 0) catalogueChanged = true;
    },
  };
  const mediaPass =
    runProductMediaPass &&
    (() => {
      const changed = catalogueChanged;
      catalogueChanged = false;
      return runProductMediaPass(db, changed);
    });
  const puller = new SyncPuller({ transport, store: pullStore, limit: PULL_LIMIT });
  return new SyncEngine(
    {
      store,
      pusher: new SyncPusher(store, transport, PUSH_BATCH_SIZE),
      puller: {
        // The catalogue's search documents are brought up to date before the tick ends: whole
        // after a pull that wrote much of the catalogue, so that no search after the first pull
        // has to read without them. A failure there is not a failed sync; the till tries again.
        async pullAll(entities) {
          await puller.pullAll(entities);
          await refreshSearchIndex(db).catch((e: unknown) =>
            console.warn('[sync] catalogue search index not refreshed:', errorText(e)),
          );
        },
      },
    },
    {
      entities: syncHandlers.entities,
      intervalMs: SYNC_INTERVAL_MS,
      isOnline: options.isOnline,
      onSynced: createPostSyncHook(queryClient, mediaPass),
      now: options.now ?? Date.now,
    },
  );
}
