export {
  BUSY_TIMEOUT_PRAGMA,
  DESKTOP_DB_URL,
  LocalDatabase,
  storeRecovery,
  toRecords,
  type ExecuteResult,
  type StoreRecovery,
  type SqlRow,
  type SqlRows,
  type SqlStatement,
  type SqlValue,
} from './localDatabase';
export { uuidv7 } from './ids';
export { initializeDataLayer, DATA_LAYER_FAILURE, type BootResult } from './boot';
export { localReset } from './localReset';
export {
  outboxInsert,
  requeue,
  type NewOutboxOperation,
  type OutboxEntity,
  type OutboxOperation,
  type OutboxOpType,
} from './outbox';
export {
  createDataLayer,
  productPayload,
  type DataLayer,
  type ProductInput,
  type ProductPatch,
  type ProductRepository,
  type Repository,
} from './dataLayer';
export type { ListQuery, ListResult, Pagination, SortEntry } from './listQuery';
export type * from './records';
export {
  DataLayerProvider,
  DesktopDataLayerProvider,
  useDataLayer,
  type DataLayerState,
  type DataLayerStatus,
} from './DataLayerProvider';
export {
  catchUpSearchIndex,
  refreshSearchIndex,
  searchIndexPending,
  SEARCH_INDEX_CURRENT,
  SEARCH_INDEX_SLICE,
  TITLE_GROUP_BITS,
  UNRANKED_KEY,
} from './catalogueSearch';
export { invalidateTables, localRead, queryKeys } from './queryKeys';
export { useQueryAnswers, type QueryAnswerHandlers } from './useQueryAnswers';
