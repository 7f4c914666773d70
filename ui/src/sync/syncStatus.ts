export type SyncStatusName = 'idle' | 'syncing' | 'offline' | 'unauthorized' | 'error';

export interface SyncStatus {
  status: SyncStatusName;
  // End time (ms) of the last successful tick.
  lastSyncAt: number | null;
  // The signed-in company's operations still pending after the last successful tick; rejected
  // ones are not counted.
  pendingCount: number;
  // Operations of other companies still pending then: they go out when their company signs in.
  otherCompaniesPendingCount: number;
  lastError: string | null;
}

export type SyncStatusListener = (status: SyncStatus) => void;

export const INITIAL_SYNC_STATUS: SyncStatus = {
  status: 'idle',
  lastSyncAt: null,
  pendingCount: 0,
  otherCompaniesPendingCount: 0,
  lastError: null,
};

// The engine's status record. Every patch makes a new record, so subscribers can compare by
// identity.
export class SyncStatusStore {
  private record: SyncStatus = INITIAL_SYNC_STATUS;
  private readonly listeners = new Set<SyncStatusListener>();

  get(): SyncStatus {
    return this.record;
  }

  patch(fields: Partial<SyncStatus>): void {
    this.record = { ...this.record, ...fields };
    for (const listener of [...this.listeners]) listener(this.record);
  }

  subscribe(listener: SyncStatusListener): () => void {
    this.listeners.add(listener);
    listener(this.record);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
