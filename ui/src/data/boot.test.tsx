import { StrictMode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, useQueryClient } from '@tanstack/react-query';
import { DATA_LAYER_FAILURE, initializeDataLayer } from './boot';
import { createDataLayer } from './dataLayer';
import { DesktopDataLayerProvider, useDataLayer } from './DataLayerProvider';
import type { StoreRecovery } from './localDatabase';
import { setupSqlTwin } from './testing/setupSqlTwin';

const { twin } = setupSqlTwin();

beforeEach(() => {
  twin.db.exec('PRAGMA journal_mode = DELETE');
  const insert = twin.db.prepare('INSERT INTO products (id, shop_id, title) VALUES (?, ?, ?)');
  for (const id of ['seed:1', 'SEED:2', 'seed-3', 'p1']) insert.run(id, 's', id);
});

describe('boot initialisation', () => {
  it('sets WAL and the busy timeout, purges seed products and gives the handle', async () => {
    const { db, notice } = await initializeDataLayer();
    expect(db).not.toBeNull();
    expect(notice).toBeNull();
    expect(twin.db.pragma('journal_mode', { simple: true })).toBe('wal');
    expect(twin.db.prepare('SELECT id FROM products ORDER BY id').pluck().all()).toEqual([
      'p1',
      'seed-3',
    ]);
    const queries = twin.bridge.calls
      .filter((c) => c.name === 'sql|execute')
      .map((c) => c.args.query);
    expect(queries.slice(0, 2)).toEqual(['PRAGMA journal_mode=WAL;', 'PRAGMA busy_timeout=5000;']);
    expect((await createDataLayer(db!).products.list()).total).toBe(2);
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
  ])('logs and goes on without a store when %s', async (_, breakIt, cause) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    breakIt();
    await expect(initializeDataLayer()).resolves.toEqual({
      db: null,
      notice: null,
      failure: cause,
    });
    expect(error).toHaveBeenCalledWith(`${DATA_LAYER_FAILURE}: ${cause}`);
    expect(
      twin.bridge.calls.some(
        (c) => c.name === 'log|log' && c.args.message === `${DATA_LAYER_FAILURE}: ${cause}`,
      ),
    ).toBe(true);
  });
});

const REPLACED: StoreRecovery = {
  reason: 'damaged',
  movedTo: '/home/caisse/.config/com.orbeka.desktop/orbeka-damaged-20261215-101500.db',
  outboxRead: true,
  operations: 2,
  pendingOperations: 2,
  finished: true,
  message:
    'La base locale était illisible ; elle a été mise de côté dans « /home/caisse/.config/com.orbeka.desktop/orbeka-damaged-20261215-101500.db » et une nouvelle base a été créée ; les 2 opérations en attente d’envoi y ont été reprises.',
};

describe('a store replaced by the host at load', () => {
  it.each([
    ['replaced', () => twin.bridge.handle('sql|recovery', () => REPLACED), REPLACED.message],
    ['not replaced', () => {}, null],
    [
      'unknown to an older host',
      () =>
        twin.bridge.handle('sql|recovery', () => {
          throw 'Commande inconnue';
        }),
      null,
    ],
  ])('gives the notice when the store was %s', async (_, setUp, notice) => {
    setUp();
    const result = await initializeDataLayer();
    expect(result.notice).toBe(notice);
    expect(result.db).not.toBeNull();
    const logged = twin.bridge.calls.filter(
      (c) => c.name === 'log|log' && String(c.args.message).includes('local store was replaced'),
    );
    expect(logged.length).toBe(notice ? 1 : 0);
  });

  it('shows the notice above the children until it is closed', async () => {
    twin.bridge.handle('sql|recovery', () => REPLACED);
    render(
      <DesktopDataLayerProvider queryClient={new QueryClient()}>
        <p>écran</p>
      </DesktopDataLayerProvider>,
    );
    expect(screen.getByText('écran')).toBeTruthy();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(REPLACED.message);
    fireEvent.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

function Probe({ client }: { client: QueryClient }) {
  const { status, db } = useDataLayer();
  const sameClient = useQueryClient() === client;
  return <p>{`${status} ${db ? 'store' : 'none'} ${sameClient}`}</p>;
}

describe('DesktopDataLayerProvider', () => {
  it.each([
    ['ready', 'ready store true', () => {}],
    [
      'unavailable',
      'unavailable none true',
      () =>
        twin.bridge.handle('sql|load', () => {
          throw 'refus';
        }),
    ],
  ])('renders its children at once and then provides the %s store', async (_, text, setUp) => {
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
    expect(await screen.findByText('ready store true')).toBeTruthy();
    expect(initialize).toHaveBeenCalledTimes(1);
  });
});
