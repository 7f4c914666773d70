// The HTTP side of the sync, shared by pull and push. Every request carries a token fetched
// anew from the host, the device id and, when one is signed in, the company.

import { SYNC_PATH } from '../lib/platformEndpoints';
import { errorText } from '../lib/bridge';

export { SYNC_PATH };
const DETAIL_LIMIT = 200;
// A page of 500 changes comes well within this on any working line; a server that accepts and
// never answers must not hold the run, and the sales queued behind it, for ever.
export const SYNC_REQUEST_TIMEOUT_MS = 30_000;

// One change of the pull feed, as the client reads it; other keys are ignored.
export interface SyncChange {
  entity_id?: unknown;
  op_type?: unknown;
  changed_at?: unknown;
  snapshot?: unknown;
  [key: string]: unknown;
}

export interface PullResponse {
  changes?: Record<string, SyncChange[] | undefined>;
  next_cursor?: string | null;
  has_more?: boolean;
}

export type HttpRequest = (url: string, init: RequestInit) => Promise<Response>;

export interface SyncTransportOptions {
  // The sync base: the platform API base followed by SYNC_PATH (see syncBaseUrl).
  baseUrl: string;
  getAccessToken: () => Promise<string | null | undefined>;
  getCompanyId: () => string | null | undefined | Promise<string | null | undefined>;
  deviceId: string;
  // The web view's fetch unless a test injects its own.
  request?: HttpRequest;
  // Deadline of one request, from sending it to the end of its body; then it fails as
  // unreachable. SYNC_REQUEST_TIMEOUT_MS unless given.
  timeoutMs?: number;
}

export interface SyncTransport {
  pull(entities: string[], cursor?: string | null, limit?: number): Promise<PullResponse>;
  // Under the given company's header when one is given, else the signed-in company's.
  push<T = unknown>(body: unknown, companyId?: string): Promise<T>;
}

export class SyncUnauthorizedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SyncUnauthorizedError';
  }
}

export class SyncUnreachableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SyncUnreachableError';
  }
}

export class SyncRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'SyncRequestError';
  }
}

export function syncBaseUrl(apiUrl: string): string {
  return apiUrl.replace(/\/+$/, '') + SYNC_PATH;
}

// Characters, not UTF-16 units: a cut must not split a character in two.
function firstCharacters(text: string, count: number): string {
  return Array.from(text.slice(0, 2 * count))
    .slice(0, count)
    .join('');
}

export function createSyncTransport(options: SyncTransportOptions): SyncTransport {
  const base = options.baseUrl.replace(/\/+$/, '');
  const request: HttpRequest = options.request ?? ((url, init) => fetch(url, init));
  const timeoutMs = options.timeoutMs ?? SYNC_REQUEST_TIMEOUT_MS;

  // The request and the reading of its answer, under one deadline. The abort stops the web
  // view's request; the race ends the wait even for a request function that ignores it.
  async function withDeadline<T>(work: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        const error = new SyncUnreachableError(
          `Sync server unreachable: no answer within ${timeoutMs} ms`,
        );
        controller.abort(error);
        reject(error);
      }, timeoutMs);
    });
    try {
      return await Promise.race([work(controller.signal), expired]);
    } finally {
      clearTimeout(timer);
    }
  }

  async function send<T>(
    url: string,
    method: 'GET' | 'POST',
    body?: unknown,
    companyOverride?: string,
  ): Promise<T> {
    const token = await options.getAccessToken();
    if (!token) throw new SyncUnauthorizedError('No access token available for sync');
    const headers: Record<string, string> = {
      Authorization: `Bearer ${token}`,
      Accept: 'application/json',
      'X-Device-Id': options.deviceId,
    };
    const companyId = companyOverride || (await options.getCompanyId());
    if (companyId) headers['X-Company'] = companyId;
    if (body !== undefined) headers['Content-Type'] = 'application/json';

    return withDeadline(async (signal) => {
      let response: Response;
      try {
        response = await request(url, {
          method,
          headers,
          body: body === undefined ? undefined : JSON.stringify(body),
          signal,
        });
      } catch (e) {
        if (e instanceof SyncUnreachableError) throw e;
        throw new SyncUnreachableError(`Sync server unreachable: ${errorText(e)}`);
      }

      if (!response.ok) {
        const text = await response.text().catch(() => '');
        const detail =
          `(${response.status}) at ${response.url || url}` +
          (text ? `: ${firstCharacters(text, DETAIL_LIMIT)}` : '');
        if (response.status === 401) throw new SyncUnauthorizedError(`Sync unauthorized ${detail}`);
        throw new SyncRequestError(`Sync request failed ${detail}`, response.status);
      }
      const text = await response.text().catch((e: unknown) => {
        // The answer broke off (or the deadline cut it) half-way: as good as no answer.
        throw new SyncUnreachableError(`Sync server unreachable: ${errorText(e)}`);
      });
      return JSON.parse(text) as T;
    });
  }

  return {
    pull(entities, cursor, limit) {
      const query = new URLSearchParams({ entities: entities.join(',') });
      if (cursor) query.set('cursor', cursor);
      if (limit !== undefined) query.set('limit', String(limit));
      return send<PullResponse>(`${base}/changes?${query}`, 'GET');
    },
    push(body, companyId) {
      return send(`${base}/apply`, 'POST', body, companyId);
    },
  };
}
