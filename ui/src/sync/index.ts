export {
  createSyncTransport,
  syncBaseUrl,
  SyncRequestError,
  SyncUnauthorizedError,
  SyncUnreachableError,
  SYNC_PATH,
  SYNC_REQUEST_TIMEOUT_MS,
  type HttpRequest,
  type PullResponse,
  type SyncChange,
  type SyncTransport,
  type SyncTransportOptions,
} from './transport';
export { SyncPuller, PULL_LIMIT, PULL_MAX_PAGES } from './puller';
export { createPullStore, type PullStore } from './pullStore';
export { syncHandlers } from './handlers';
export type {
  OutboxEntity,
  OutboxOperation,
  OutboxOpType,
  PushConflict,
  PushRequest,
  PushResponse,
  PushResult,
} from './outbox';
export { SyncStore, type CompanyIdGetter, type PullStoreFactory } from './syncStore';
export { SyncPusher } from './pusher';
export {
  SyncEngine,
  SYNC_INTERVAL_MS,
  type SyncEngineParts,
  type SyncNowOptions,
  type SyncEngineSettings,
} from './engine';
export {
  SyncStatusStore,
  INITIAL_SYNC_STATUS,
  type SyncStatus,
  type SyncStatusName,
} from './syncStatus';
export { createOnlineState, ONLINE_RECHECK_MS, type OnlineState } from './onlineState';
export { buildSyncEngine, PUSH_BATCH_SIZE, type BuildSyncEngineOptions } from './buildSyncEngine';
export { createPostSyncHook, noProductMediaPass, type ProductMediaPass } from './postSync';
export { SyncProvider, useOnlineState, useSync, type SyncContextValue } from './SyncProvider';
export { SyncStatusBadge } from './SyncStatusBadge';
export { NetworkIndicator } from './NetworkIndicator';
export { badgeView, networkView, DOT_COLORS } from './statusDisplay';
