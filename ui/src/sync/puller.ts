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

// A request made ahead may fail while the page before is written: its failure counts only once
// the run reaches it, and not at all when the write fails first.
function quiet<T>(promise: Promise<T>): Promise<T> {
  promise.catch(() => undefined);
  return promise;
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
  // A page's request leaves as soon as the page before it has arrived (the next entity's first
  // one after an entity's last page), so that the platform answers and the page reads its
  // answer while the host writes the page before. The writes themselves stay one page at a
  // time, in feed order, each page with its cursor in one transaction: a failure still leaves
  // the store at the end of the last page written, and a page fetched ahead of a failed write
  // is dropped unwritten.
  async pullAll(entities: readonly string[]): Promise<void> {
    let ahead: Promise<Page> | null = null;
    for (let e = 0; e < entities.length; e++) {
      const entity = entities[e];
      let request = ahead ?? this.firstPage(entity);
      ahead = null;
      for (let page = 1; ; page++) {
        const fetched = await request;
        const last = !fetched.hasMore || page >= this.maxPages;
        const following = entities[e + 1];
        // The same entity again would read its cursor before this pass stores it.
        if (!last) request = quiet(this.fetchPage(entity, fetched.cursor));
        else if (following !== undefined && following !== entity) {
          ahead = quiet(this.firstPage(following));
        }
        await this.store.applyPage(entity, fetched.changes, fetched.cursor);
        if (last) break;
      }
    }
  }

  pullEntity(entity: string): Promise<void> {
    return this.pullAll([entity]);
  }

  private async firstPage(entity: string): Promise<Page> {
    return this.fetchPage(entity, await this.store.getCursor(entity));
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
