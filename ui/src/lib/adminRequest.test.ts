import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getEmbedToken } from '../session/session';
import { AdminApiError, adminQueryString, createAdminRequest } from './adminRequest';
import { installBridge } from './bridge';
import { createBridgeTwin, type BridgeTwin } from './testing/bridgeTwin';

interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

let server: Server;
let origin: string;
let seen: Seen[];
// Answers in turn; the last one repeats.
let replies: { status: number; body: string }[];
let twin: BridgeTwin;
let tokens: number;

beforeEach(async () => {
  seen = [];
  replies = [{ status: 200, body: '{"data":[]}' }];
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      seen.push({ method: req.method!, url: req.url!, headers: req.headers, body });
      const reply = replies.length > 1 ? replies.shift()! : replies[0];
      res.writeHead(reply.status, { 'Content-Type': 'application/json' });
      res.end(reply.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  tokens = 0;
  twin = createBridgeTwin({
    auth_embed_token: async () => {
      tokens += 1;
      // Answers after a turn of the event loop, as the host does.
      await new Promise((r) => setTimeout(r, 5));
      return { accessToken: `emb-${tokens}`, companyId: 'cmp_1' };
    },
  });
  installBridge(twin);
});
afterEach(() => {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
});

const client = (now: () => number = Date.now) =>
  createAdminRequest({ apiUrl: `${origin}/`, getEmbedToken: () => getEmbedToken(origin), now });

describe('adminRequest', () => {
  it('sends the token, the company, the body as JSON and parses the answer', async () => {
    replies = [{ status: 201, body: '{"session":{"id":"crs_1"}}' }];
    const answer = await client()('/cash-register-sessions', {
      method: 'POST',
      body: { balance_start: 0 },
    });
    expect(answer).toEqual({ session: { id: 'crs_1' } });
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe('POST');
    expect(seen[0].url).toBe('/2023-11/admin/cash-register-sessions');
    expect(seen[0].body).toBe('{"balance_start":0}');
    expect(seen[0].headers).toMatchObject({
      authorization: 'Bearer emb-1',
      accept: 'application/json',
      'x-company': 'cmp_1',
      'content-type': 'application/json',
    });
    expect(seen[0].headers['x-shop']).toBeUndefined();
    expect(twin.calls.find((c) => c.name === 'auth_embed_token')?.args).toEqual({
      apiUrl: origin,
    });
  });

  it('adds X-Shop only for a shop-bound call and no Content-Type without a body', async () => {
    await client()('/customers', { shopId: 'shp_2' });
    expect(seen[0].headers['x-shop']).toBe('shp_2');
    expect(seen[0].headers['content-type']).toBeUndefined();
  });

  it('fetches one token for two requests made together and reuses it for three hours', async () => {
    let clock = 1_000_000;
    const request = client(() => clock);
    await Promise.all([request('/a'), request('/b')]);
    expect(tokens).toBe(1);
    clock += 3 * 3600_000 - 1;
    await request('/c');
    expect(tokens).toBe(1);
    clock += 1;
    await request('/d');
    expect(tokens).toBe(2);
    expect(seen.map((s) => s.headers.authorization)).toEqual([
      'Bearer emb-1',
      'Bearer emb-1',
      'Bearer emb-1',
      'Bearer emb-2',
    ]);
  });

  it('asks for a new token once after a 401 and sends the request again', async () => {
    replies = [
      { status: 401, body: '{"message":"Non authentifié."}' },
      { status: 200, body: '{"data":[1]}' },
    ];
    expect(await client()('/x')).toEqual({ data: [1] });
    expect(tokens).toBe(2);
    expect(seen.map((s) => s.headers.authorization)).toEqual(['Bearer emb-1', 'Bearer emb-2']);
  });

  it.each([
    ['without a message', '', 'Requête échouée (401)', null],
    ['with a message', '{"message":"Non authentifié."}', 'Non authentifié.', undefined],
  ])('ends a second 401 in AdminApiError (%s)', async (_, body, message, parsed) => {
    replies = [{ status: 401, body }];
    const error = await client()('/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AdminApiError);
    expect(error).toMatchObject({ status: 401, message });
    if (parsed === null) expect((error as AdminApiError).body).toBeNull();
    expect(seen).toHaveLength(2);
  });

  it('forgets a failed token fetch: the next call asks the host again', async () => {
    twin.handle('auth_embed_token', () => {
      throw 'Session introuvable — reconnectez-vous.';
    });
    const request = client();
    await expect(request('/x')).rejects.toBe('Session introuvable — reconnectez-vous.');
    twin.handle('auth_embed_token', () => ({ accessToken: 'emb-ok', companyId: 'cmp_1' }));
    await expect(request('/x')).resolves.toEqual({ data: [] });
    expect(seen.map((s) => s.headers.authorization)).toEqual(['Bearer emb-ok']);
  });

  it.each([
    ['empty text is null', 200, '', null],
    ['text that is not JSON comes back unchanged', 200, 'pong', 'pong'],
    ['a JSON number', 200, '42', 42],
  ])('reads the body: %s', async (_, status, body, expected) => {
    replies = [{ status, body }];
    expect(await client()('/x')).toEqual(expected);
  });

  it.each([
    ['a message that is not text', 422, '{"message":12}', '12'],
    ['an object without message', 500, '{"error":"boom"}', 'Requête échouée (500)'],
    ['plain text', 503, 'down', 'Requête échouée (503)'],
  ])('names a failure from the body: %s', async (_, status, body, message) => {
    replies = [{ status, body }];
    await expect(client()('/x')).rejects.toMatchObject({ name: 'AdminApiError', status, message });
  });
});

describe('adminQueryString', () => {
  it.each<[string, Parameters<typeof adminQueryString>[0], string]>([
    ['nothing', {}, ''],
    ['undefined left out', { a: undefined, b: 'x' }, '?b=x'],
    ['a list, one parameter per element', { ids: ['1', 2] }, '?ids%5B%5D=1&ids%5B%5D=2'],
    ['an empty list adds nothing', { ids: [] }, ''],
    [
      'numbers, booleans and null as text',
      { page: 1, on: true, n: null },
      '?page=1&on=true&n=null',
    ],
    [
      'bracketed keys kept whole',
      { 'filter[search]': 'awa n', sort: 'last_name,-orders_count' },
      '?filter%5Bsearch%5D=awa+n&sort=last_name%2C-orders_count',
    ],
  ])('%s', (_, query, expected) => {
    expect(adminQueryString(query)).toBe(expected);
  });
});
