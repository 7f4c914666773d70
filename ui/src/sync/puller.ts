// Pulls the change feed entity by entity, page by page, storing each page's cursor only with
// the page itself.
import type { PullStore } from './pullStore';
import type { SyncChange, SyncTransport } from './transport';

// The platform's largest page: each page is a request, a transaction and a sync of the store
// to disk, so a first pull of 100,000 rows in pages of 500 spent much of its time between pages.
export const PULL_LIMIT = 1000;
export const PULL_MAX_PAGES = 1000;

export interface SyncPullerOptions {
  transport: Pick<SyncTransport, 'pull'>;
  store: Pick<PullStore, 'getCursor' | 'applyPage'>;
  limit?: number;
  maxPages?: number;
}

interface Page {
  changes: SyncChange[];
  cursor: string | null;
  hasMore: boolean;
}

// Pages fetched beyond the one being written: enough for the next request to leave while a page
// is both read and written, few enough that a slow store does not gather the feed in memory.
const AHEAD = 2;

// Wakes the one waiting loop; the loop checks its condition again, so a wake with nobody
// waiting is never needed later.
class Signal {
  private wake: (() => void) | null = null;
  wait(): Promise<void> {
    return new Promise((resolve) => (this.wake = resolve));
  }
  fire(): void {
    const wake = this.wake;
    this.wake = null;
    wake?.();
  }
}

export class SyncPuller {
  readonly limit: number;
  readonly maxPages: number;
  private readonly transport: SyncPullerOptions['transport'];
  private readonly store: SyncPullerOptions['store'];

  constructor(options: SyncPullerOptions) {
    this.transport = options.transport;
    this.store = options.store;
    this.limit = options.limit ?? PULL_LIMIT;
    this.maxPages = options.maxPages ?? PULL_MAX_PAGES;
  }

  // The first failure ends the run; entities after it wait for the next run.
  //
  // Requests and writes run side by side: a page's request leaves as soon as the page before
  // it has arrived (the next entity's first one after an entity's last page), up to AHEAD pages
  // beyond the one being written, so that the platform answers and the page reads its answer
  // while the host writes. The writes themselves stay one page at a time, in feed order, each
  // page with its cursor in one transaction: a failed request lets the pages before it be
  // written, and a failed write drops the pages fetched after it unwritten.
  async pullAll(entities: readonly string[]): Promise<void> {
    const arrived: (Page & { entity: string })[] = [];
    let fetching = true;
    let failure: { error: unknown } | null = null;
    let stopped = false;
    let writing = false;
    const pageIn = new Signal();
    const roomFreed = new Signal();

    const fetcher = async () => {
      try {
        for (let e = 0; e < entities.length; e++) {
          const entity = entities[e];
          // An entity named again reads its cursor once its earlier pages are written.
          if (entities.indexOf(entity) < e) {
            while ((arrived.length > 0 || writing) && !stopped) await roomFreed.wait();
          }
          if (stopped) return;
          let cursor = await this.store.getCursor(entity);
          for (let page = 1; ; page++) {
            while (arrived.length >= AHEAD && !stopped) await roomFreed.wait();
            if (stopped) return;
            const fetched = await this.fetchPage(entity, cursor);
            if (stopped) return;
            arrived.push({ ...fetched, entity });
            pageIn.fire();
            if (!fetched.hasMore || page >= this.maxPages) break;
            cursor = fetched.cursor;
          }
        }
      } catch (error) {
        failure = { error };
      } finally {
        fetching = false;
        pageIn.fire();
      }
    };
    void fetcher();

    try {
      for (;;) {
        while (arrived.length === 0 && fetching) await pageIn.wait();
        const next = arrived.shift();
        if (!next) break;
        writing = true;
        roomFreed.fire();
        await this.store.applyPage(next.entity, next.changes, next.cursor);
        writing = false;
        roomFreed.fire();
      }
    } catch (error) {
      stopped = true;
      roomFreed.fire();
      throw error;
    }
    if (failure) throw (failure as { error: unknown }).error;
  }

  pullEntity(entity: string): Promise<void> {
    return this.pullAll([entity]);
  }

  private async fetchPage(entity: string, cursor: string | null): Promise<Page> {
    const response: unknown = await this.transport.pull([entity], cursor, this.limit);
    // Anything else would store a NULL cursor and restart the entity from the beginning.
    if (typeof response !== 'object' || response === null || Array.isArray(response)) {
      throw new Error(`Sync pull of ${entity} returned no JSON object`);
    }
    const { changes, next_cursor: next, has_more: hasMore } = response as Record<string, unknown>;
    const list = (changes as Record<string, unknown> | null | undefined)?.[entity];
    return {
      changes: Array.isArray(list) ? (list as SyncChange[]) : [],
      // A server that numbers its cursors is still understood; no cursor means "from the start".
      cursor: typeof next === 'string' || typeof next === 'number' ? String(next) : null,
      hasMore: hasMore === true,
    };
  }
}
