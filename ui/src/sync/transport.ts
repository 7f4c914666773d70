// The HTTP side of the sync, shared by pull and push. Every request carries a token fetched
// anew from the host, the device id and, when one is signed in, the company.

import { SYNC_PATH } from '../lib/platformEndpoints';

export { SYNC_PATH };
export const DEVICE_ID_KEY = 'orbeka.sync.deviceId';
const DETAIL_LIMIT = 200;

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
}

export interface SyncTransport {
  pull(entities: string[], cursor?: string | null, limit?: number): Promise<PullResponse>;
  push<T = unknown>(body: unknown): Promise<T>;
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

// One id per installation, whoever signs in; it survives sign-out.
export function getDeviceId(storage: Storage = localStorage): string {
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored) return stored;
  const id = crypto.randomUUID();
  storage.setItem(DEVICE_ID_KEY, id);
  return id;
}

// Characters, not UTF-16 units: a cut must not split a character in two.
function firstCharacters(text: string, count: number): string {
  return Array.from(text.slice(0, 2 * count))
    .slice(0, count)
    .join('');
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function createSyncTransport(options: SyncTransportOptions): SyncTransport {
  const base = options.baseUrl.replace(/\/+$/, '');
  const request: HttpRequest = options.request ?? ((url, init) => fetch(url, init));

  async function send<T>(url: string, method: 'GET' | 'POST', body?: unknown): Promise<T> {
    const token = await options.getAccessToken();
    if (!token) throw new SyncUnauthorizedError('No access token available for sync');
    const headers: Record<string, string> = {
      Authorization: `Bearer ${token}`,
      Accept: 'application/json',
      'X-Device-Id': options.deviceId,
    };
    const companyId = await options.getCompanyId();
    if (companyId) headers['X-Company'] = companyId;
    if (body !== undefined) headers['Content-Type'] = 'application/json';

    let response: Response;
    try {
      response = await request(url, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    } catch (e) {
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
    return (await response.json()) as T;
  }

  return {
    pull(entities, cursor, limit) {
      const query = new URLSearchParams({ entities: entities.join(',') });
      if (cursor) query.set('cursor', cursor);
      if (limit !== undefined) query.set('limit', String(limit));
      return send<PullResponse>(`${base}/changes?${query}`, 'GET');
    },
    push(body) {
      return send(`${base}/apply`, 'POST', body);
    },
  };
}
