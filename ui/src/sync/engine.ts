import { SyncStatusStore } from './syncStatus';
import { SyncUnauthorizedError, SyncUnreachableError } from './transport';
import { errorText } from '../lib/bridge';

export const SYNC_INTERVAL_MS = 30_000;

export interface SyncEngineParts {
  pusher: { pushAll(): Promise<void> };
  puller: { pullAll(entities: readonly string[]): Promise<void> };
  store: { pendingCount(): Promise<number>; otherCompaniesPendingCount(): Promise<number> };
}

export interface SyncEngineSettings {
  entities: readonly string[];
  intervalMs: number;
  isOnline: () => boolean;
  onSynced: (entities: readonly string[]) => void;
  now: () => number;
}

export interface SyncNowOptions {
  // Let a running tick answer instead of queueing one after it.
  joinRunning?: boolean;
}

// Runs the sync of one company: push the outbox, then pull every entity. One tick at a time.
// A timer tick that meets a running one is merged into it; a tick asked for (syncNow) while
// one runs is queued, once, to start when it ends: the sale just made must not wait for the
// next timer because a pull was under way.
export class SyncEngine {
  readonly state = new SyncStatusStore();
  private running = false;
  private stopped = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private current: Promise<void> = Promise.resolve();
  // The tick queued behind the running one; every syncNow meanwhile shares it.
  private followUp: Promise<void> | null = null;

  constructor(
    private readonly parts: SyncEngineParts,
    private readonly settings: SyncEngineSettings,
  ) {}

  start(): () => void {
    this.stopped = false;
    void this.tick();
    if (this.timer === null) {
      this.timer = setInterval(() => void this.tick(), this.settings.intervalMs);
    }
    return () => this.stop();
  }

  // A tick in progress finishes on its own; a queued one does not start: a stopped engine's
  // company may no longer be the signed-in one.
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  // Resolves once no tick is running or queued; never rejects.
  whenIdle(): Promise<void> {
    if (this.followUp) return this.followUp.then(() => this.whenIdle());
    return this.running ? this.current : Promise.resolve();
  }

  // Completes when a tick that started after this call ends: at once when none is running,
  // else after the one queued behind the running tick. With `joinRunning` (the badge's button)
  // a running or queued tick answers the call instead, so a double press is one tick.
  syncNow(options: SyncNowOptions = {}): Promise<void> {
    if (!this.running) return this.tick();
    if (options.joinRunning) return this.followUp ?? this.current;
    if (!this.followUp) {
      this.followUp = this.current.then(() => {
        this.followUp = null;
        return this.stopped ? undefined : this.tick();
      });
    }
    return this.followUp;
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
      const otherCompaniesPendingCount = await store.otherCompaniesPendingCount();
      this.state.patch({
        status: 'idle',
        lastSyncAt: this.settings.now(),
        lastError: null,
        pendingCount,
        otherCompaniesPendingCount,
      });
    } catch (e) {
      const message = errorText(e);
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
      console.error('[sync] post-sync hook failed:', errorText(e));
    }
  }
}
