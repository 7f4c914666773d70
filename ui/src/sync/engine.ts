import { SyncStatusStore } from './syncStatus';
import { SyncUnauthorizedError, SyncUnreachableError } from './transport';

export const SYNC_INTERVAL_MS = 30_000;

export interface SyncEngineParts {
  pusher: { pushAll(): Promise<void> };
  puller: { pullAll(entities: readonly string[]): Promise<void> };
  store: { pendingCount(): Promise<number> };
}

export interface SyncEngineSettings {
  entities: readonly string[];
  intervalMs: number;
  isOnline: () => boolean;
  onSynced: (entities: readonly string[]) => void;
  now: () => number;
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// Runs the sync of one company: push the outbox, then pull every entity. One tick at a time;
// a tick asked for while another runs is merged into it.
export class SyncEngine {
  readonly state = new SyncStatusStore();
  private running = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private current: Promise<void> = Promise.resolve();

  constructor(
    private readonly parts: SyncEngineParts,
    private readonly settings: SyncEngineSettings,
  ) {}

  start(): () => void {
    void this.tick();
    if (this.timer === null) {
      this.timer = setInterval(() => void this.tick(), this.settings.intervalMs);
    }
    return () => this.stop();
  }

  // A tick in progress finishes on its own.
  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  // Resolves once no tick is running; never rejects.
  whenIdle(): Promise<void> {
    return this.running ? this.current : Promise.resolve();
  }

  // Completes when the tick ends; when one is already running, with that one.
  syncNow(): Promise<void> {
    return this.tick();
  }

  private tick(): Promise<void> {
    if (this.running) return this.current;
    if (!this.settings.isOnline()) {
      this.state.patch({ status: 'offline' });
      return Promise.resolve();
    }
    this.running = true;
    this.state.patch({ status: 'syncing' });
    this.current = this.run().finally(() => {
      this.running = false;
    });
    return this.current;
  }

  private async run(): Promise<void> {
    const { pusher, puller, store } = this.parts;
    try {
      await pusher.pushAll();
      await puller.pullAll(this.settings.entities);
      const pendingCount = await store.pendingCount();
      this.state.patch({
        status: 'idle',
        lastSyncAt: this.settings.now(),
        lastError: null,
        pendingCount,
      });
    } catch (e) {
      const message = messageOf(e);
      console.error('[sync] tick failed:', message);
      if (e instanceof SyncUnreachableError) {
        this.state.patch({ status: 'offline', lastError: null });
      } else if (e instanceof SyncUnauthorizedError) {
        this.state.patch({ status: 'unauthorized', lastError: message });
      } else {
        this.state.patch({ status: 'error', lastError: message });
      }
      return;
    }
    // Outside the try: a fault in a screen's refresh is not a failed sync.
    try {
      this.settings.onSynced(this.settings.entities);
    } catch (e) {
      console.error('[sync] post-sync hook failed:', messageOf(e));
    }
  }
}
