import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClient, useQueryClient } from '@tanstack/react-query';
import { installBridge } from '../lib/bridge';
import { DATA_LAYER_FAILURE, initializeDataLayer } from './boot';
import { DesktopDataLayerProvider, useDataLayer } from './DataLayerProvider';
import { createSqlTwin, type SqlTwin } from './sqlTwin';

let twin: SqlTwin;

beforeEach(() => {
  twin = createSqlTwin();
  installBridge(twin.bridge);
  twin.db.exec('PRAGMA journal_mode = DELETE');
  const insert = twin.db.prepare('INSERT INTO products (id, shop_id, title) VALUES (?, ?, ?)');
  for (const id of ['seed:1', 'SEED:2', 'seed-3', 'p1']) insert.run(id, 's', id);
});
afterEach(() => twin.close());

describe('boot initialisation', () => {
  it('sets WAL and the busy timeout, purges seed products and builds the data layer', async () => {
    const dataLayer = await initializeDataLayer();
    expect(dataLayer).not.toBeNull();
    expect(twin.db.pragma('journal_mode', { simple: true })).toBe('wal');
    expect(twin.db.prepare('SELECT id FROM products ORDER BY id').pluck().all()).toEqual([
      'p1',
      'seed-3',
    ]);
    const queries = twin.bridge.calls
      .filter((c) => c.name === 'sql|execute')
      .map((c) => c.args.query);
    expect(queries.slice(0, 2)).toEqual(['PRAGMA journal_mode=WAL;', 'PRAGMA busy_timeout=5000;']);
    expect((await dataLayer!.products.list()).total).toBe(2);
  });

  it.each([
    [
      'the database cannot be loaded',
      () =>
        twin.bridge.handle('sql|load', () => {
          throw 'disque plein';
        }),
      'disque plein',
    ],
    ['the purge fails', () => twin.db.exec('DROP TABLE products'), 'no such table: products'],
  ])('logs and goes on without a data layer when %s', async (_, breakIt, cause) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    breakIt();
    await expect(initializeDataLayer()).resolves.toBeNull();
    expect(error).toHaveBeenCalledWith(`${DATA_LAYER_FAILURE}: ${cause}`);
    expect(
      twin.bridge.calls.some(
        (c) => c.name === 'log|log' && c.args.message === `${DATA_LAYER_FAILURE}: ${cause}`,
      ),
    ).toBe(true);
  });
});

function Probe({ client }: { client: QueryClient }) {
  const { status, dataLayer } = useDataLayer();
  const sameClient = useQueryClient() === client;
  return <p>{`${status} ${dataLayer ? 'layer' : 'none'} ${sameClient}`}</p>;
}

describe('DesktopDataLayerProvider', () => {
  it.each([
    ['ready', 'ready layer true', () => {}],
    [
      'unavailable',
      'unavailable none true',
      () =>
        twin.bridge.handle('sql|load', () => {
          throw 'refus';
        }),
    ],
  ])('renders its children at once and then provides the %s data layer', async (_, text, setUp) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setUp();
    const client = new QueryClient();
    render(
      <DesktopDataLayerProvider queryClient={client}>
        <Probe client={client} />
      </DesktopDataLayerProvider>,
    );
    expect(screen.getByText('loading none true')).toBeTruthy();
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('initialises once under strict mode', async () => {
    const initialize = vi.fn(initializeDataLayer);
    const client = new QueryClient();
    render(
      <StrictMode>
        <DesktopDataLayerProvider queryClient={client} initialize={initialize}>
          <Probe client={client} />
        </DesktopDataLayerProvider>
      </StrictMode>,
    );
    expect(await screen.findByText('ready layer true')).toBeTruthy();
    expect(initialize).toHaveBeenCalledTimes(1);
  });
});
