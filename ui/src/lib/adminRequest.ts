// The till's client for the platform's admin API (cash-register sessions, denominations,
// customer search). It signs its requests with the embed token, not the sync's access token.

import { ADMIN_API_PATH } from './platformEndpoints';

export type QueryValue = string | number | boolean | null | undefined | (string | number)[];

export interface AdminRequestOptions {
  method?: string;
  query?: Record<string, QueryValue>;
  body?: unknown;
  // Only for shop-bound calls; the till's calls are company-wide.
  shopId?: string;
}

// Paths are relative to the admin API ("/cash-register-sessions/active").
export type AdminRequest = (path: string, options?: AdminRequestOptions) => Promise<unknown>;

export interface EmbedCredentials {
  accessToken: string;
  companyId: string;
}

export interface AdminClientOptions {
  apiUrl: string;
  getEmbedToken: () => Promise<EmbedCredentials>;
  request?: (url: string, init: RequestInit) => Promise<Response>;
  now?: () => number;
}

// An embed token is good for longer; three hours keeps us well inside its life.
export const EMBED_TOKEN_REUSE_MS = 3 * 60 * 60 * 1000;

export class AdminApiError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {
    super(adminErrorMessage(status, body));
    this.name = 'AdminApiError';
  }
}

export function adminErrorMessage(status: number, body: unknown): string {
  if (typeof body === 'object' && body !== null && !Array.isArray(body) && 'message' in body) {
    const message = (body as { message: unknown }).message;
    if (message !== undefined && message !== null) return String(message);
  }
  return `Requête échouée (${status})`;
}

// "filter[search]=ab", "ids[]=1&ids[]=2"; undefined values are left out.
export function adminQueryString(query: Record<string, QueryValue> = {}): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined) continue;
    if (Array.isArray(value)) {
      for (const item of value) params.append(`${key}[]`, String(item));
    } else {
      params.append(key, String(value));
    }
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

// Empty text is null, JSON is parsed, anything else comes back as the text itself.
export function readBody(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

// One client per till: its callers share the cached token and wait on the same fetch.
export function createAdminRequest(options: AdminClientOptions): AdminRequest {
  const base = options.apiUrl.replace(/\/+$/, '') + ADMIN_API_PATH;
  const request = options.request ?? ((url, init) => fetch(url, init));
  const now = options.now ?? Date.now;
  let cached: { credentials: Promise<EmbedCredentials>; fetchedAt: number } | null = null;

  function credentials(fresh: boolean): Promise<EmbedCredentials> {
    if (!fresh && cached && now() - cached.fetchedAt < EMBED_TOKEN_REUSE_MS) {
      return cached.credentials;
    }
    const entry = { credentials: options.getEmbedToken(), fetchedAt: now() };
    cached = entry;
    // A refusal must not stay cached: the next call asks the host again.
    entry.credentials.catch(() => {
      if (cached === entry) cached = null;
    });
    return entry.credentials;
  }

  async function send(
    path: string,
    opts: AdminRequestOptions,
    fresh: boolean,
  ): Promise<{ status: number; ok: boolean; body: unknown }> {
    const { accessToken, companyId } = await credentials(fresh);
    const headers: Record<string, string> = {
      Authorization: `Bearer ${accessToken}`,
      Accept: 'application/json',
      'X-Company': companyId,
    };
    if (opts.shopId) headers['X-Shop'] = opts.shopId;
    if (opts.body !== undefined) headers['Content-Type'] = 'application/json';
    const response = await request(`${base}${path}${adminQueryString(opts.query)}`, {
      method: opts.method ?? 'GET',
      headers,
      body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
    });
    return { status: response.status, ok: response.ok, body: readBody(await response.text()) };
  }

  return async (path, opts = {}) => {
    let answer = await send(path, opts, false);
    if (answer.status === 401) answer = await send(path, opts, true);
    if (!answer.ok) throw new AdminApiError(answer.status, answer.body);
    return answer.body;
  };
}

export function failureText(e: unknown, fallback: string): string {
  // The platform's own message, or the host's French sentence; never a browser's English one.
  if (e instanceof AdminApiError) return e.message || fallback;
  if (typeof e === 'string' && e) return e;
  return fallback;
}
