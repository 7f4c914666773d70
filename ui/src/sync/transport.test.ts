import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DEVICE_ID_KEY, getDeviceId } from '../lib/device';
import {
  createSyncTransport,
  syncBaseUrl,
  SyncRequestError,
  SyncUnauthorizedError,
  SyncUnreachableError,
  type SyncTransportOptions,
} from './transport';

interface Seen {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

let server: Server;
let origin: string;
let seen: Seen[];
let reply: { status: number; body: string; stall?: 'before-headers' | 'in-body' };

beforeEach(async () => {
  seen = [];
  reply = { status: 200, body: '{"changes":{},"next_cursor":"7","has_more":false}' };
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      seen.push({ method: req.method!, url: req.url!, headers: req.headers, body });
      if (reply.stall === 'before-headers') return;
      res.writeHead(reply.status, { 'Content-Type': 'application/json' });
      if (reply.stall === 'in-body') res.write(reply.body.slice(0, 5));
      else res.end(reply.body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterEach(() => {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(resolve));
});

const transport = (options: Partial<SyncTransportOptions> = {}) =>
  createSyncTransport({
    baseUrl: syncBaseUrl(`${origin}//`),
    getAccessToken: async () => 'tok-1',
    getCompanyId: () => 'c1',
    deviceId: 'dev-1',
    ...options,
  });

describe('requests', () => {
  it.each<[string, string[], string | null | undefined, number | undefined, string]>([
    [
      'all parameters, in order',
      ['products', 'orders'],
      'v 12',
      500,
      'entities=products%2Corders&cursor=v+12&limit=500',
    ],
    ['no cursor on a first pull', ['companies'], null, 500, 'entities=companies&limit=500'],
    ['an empty cursor and no limit', ['users'], '', undefined, 'entities=users'],
  ])('pull sends %s', async (_, entities, cursor, limit, query) => {
    const response = await transport().pull(entities, cursor, limit);
    expect(response).toEqual({ changes: {}, next_cursor: '7', has_more: false });
    expect(seen[0].method).toBe('GET');
    expect(seen[0].url).toBe(`/oauth/connect/sync/changes?${query}`);
  });

  it('pull carries the token, the device and the company, and no content type', async () => {
    await transport().pull(['shops']);
    expect(seen[0].headers).toMatchObject({
      authorization: 'Bearer tok-1',
      accept: 'application/json',
      'x-device-id': 'dev-1',
      'x-company': 'c1',
    });
    expect(seen[0].headers['content-type']).toBeUndefined();
  });

  it.each([[null], [''], [undefined]])('leaves X-Company out for the company id %j', async (id) => {
    await transport({ getCompanyId: () => id }).pull(['shops']);
    expect(seen[0].headers).not.toHaveProperty('x-company');
  });

  it('push posts the body as JSON and returns the answer, with a token fetched anew', async () => {
    const tokens = ['tok-a', 'tok-b'];
    const t = transport({ getAccessToken: async () => tokens.shift()! });
    reply.body = '{"results":[],"conflicts":[]}';
    const body = { operations: [{ op_id: 'op1', entity: 'orders', payload: { amount: 1.5 } }] };

    await t.pull(['users']);
    expect(await t.push(body)).toEqual({ results: [], conflicts: [] });
    expect(seen[1]).toMatchObject({ method: 'POST', url: '/oauth/connect/sync/apply' });
    expect(seen[1].headers).toMatchObject({
      authorization: 'Bearer tok-b',
      'content-type': 'application/json',
      'x-company': 'c1',
    });
    expect(JSON.parse(seen[1].body)).toEqual(body);
  });

  it("push under a given company carries that company's header, not the signed-in one", async () => {
    reply.body = '{"results":[],"conflicts":[]}';
    await transport().push({ operations: [] }, 'c7');
    expect(seen[0].headers['x-company']).toBe('c7');
  });
});

describe('failures', () => {
  it.each<[string, number, string, new (...args: never[]) => Error, (url: string) => string]>([
    [
      '401 with a body',
      401,
      '{"error":"unauthorized"}',
      SyncUnauthorizedError,
      (u) => `Sync unauthorized (401) at ${u}: {"error":"unauthorized"}`,
    ],
    [
      '500 with a long body',
      500,
      'é'.repeat(150) + 'x'.repeat(150),
      SyncRequestError,
      (u) => `Sync request failed (500) at ${u}: ${'é'.repeat(150)}${'x'.repeat(50)}`,
    ],
    ['503 without a body', 503, '', SyncRequestError, (u) => `Sync request failed (503) at ${u}`],
  ])('%s', async (_, status, body, type, message) => {
    reply = { status, body };
    const error = await transport()
      .pull(['shops'], 'c9', 500)
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(type);
    expect((error as Error).message).toBe(
      message(`${origin}/oauth/connect/sync/changes?entities=shops&cursor=c9&limit=500`),
    );
    if (type === SyncRequestError) expect((error as SyncRequestError).status).toBe(status);
  });

  it.each([[null], ['']])('refuses to send without a token (%j)', async (token) => {
    const t = transport({ getAccessToken: async () => token });
    await expect(t.pull(['shops'])).rejects.toEqual(
      new SyncUnauthorizedError('No access token available for sync'),
    );
    await expect(t.push({ operations: [] })).rejects.toBeInstanceOf(SyncUnauthorizedError);
    expect(seen).toEqual([]);
  });

  it('reports a server that cannot be reached', async () => {
    await new Promise((resolve) => server.close(resolve));
    const error = await transport()
      .pull(['shops'])
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyncUnreachableError);
    expect((error as Error).message).toMatch(/^Sync server unreachable: \S/);
  });

  it.each([
    ['accepts and never answers', 'before-headers'],
    ['sends the headers, then stalls in the body', 'in-body'],
  ] as const)('gives up on a server that %s, as unreachable', async (_, stall) => {
    reply.stall = stall;
    const t = transport({ timeoutMs: 150 });
    for (const call of [() => t.pull(['shops']), () => t.push({ operations: [] })]) {
      const error = await call().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(SyncUnreachableError);
      expect((error as Error).message).toBe('Sync server unreachable: no answer within 150 ms');
    }
    expect(seen).toHaveLength(2);
  });

  it('lets a body that is not JSON fail the request', async () => {
    reply.body = '<html>';
    await expect(transport().pull(['shops'])).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('device id', () => {
  it('is a version-4 UUID made once and kept in local storage', () => {
    const id = getDeviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(getDeviceId()).toBe(id);
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(id);
    localStorage.setItem(DEVICE_ID_KEY, 'kept');
    expect(getDeviceId()).toBe('kept');
  });
});
