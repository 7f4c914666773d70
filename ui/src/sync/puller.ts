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
  async pullAll(entities: readonly string[]): Promise<void> {
    for (const entity of entities) await this.pullEntity(entity);
  }

  async pullEntity(entity: string): Promise<void> {
    let cursor = await this.store.getCursor(entity);
    for (let page = 0; page < this.maxPages; page++) {
      const response: unknown = await this.transport.pull([entity], cursor, this.limit);
      // Anything else would store a NULL cursor and restart the entity from the beginning.
      if (typeof response !== 'object' || response === null || Array.isArray(response)) {
        throw new Error(`Sync pull of ${entity} returned no JSON object`);
      }
      const { changes, next_cursor: next, has_more: hasMore } = response as Record<string, unknown>;
      const list = (changes as Record<string, unknown> | null | undefined)?.[entity];
      // A server that numbers its cursors is still understood; no cursor means "from the start".
      cursor = typeof next === 'string' || typeof next === 'number' ? String(next) : null;
      await this.store.applyPage(entity, Array.isArray(list) ? (list as SyncChange[]) : [], cursor);
      if (hasMore !== true) return;
    }
  }
}
