import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdminRequest } from '../../lib/adminRequest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { queryWrapper } from '../../data/testing/queryWrapper';
import { invalidateTables } from '../../data/queryKeys';
import type { CartCustomer } from '../types';
import { NO_ADDED_CUSTOMERS, withDiscovered, type AddedCustomers } from './customerRules';
import { CustomerSlot } from './CustomerSlot';

const { twin, db } = setupSqlTwin();

afterEach(() => {
  vi.useRealTimers();
});

const awa: CartCustomer = { id: 'c1', name: 'Awa Nkolo', email: 'awa@x.cm', phone: '699' };

beforeEach(() => {
  twin.db
    .prepare(
      "INSERT INTO customers (id, company_id, name, email, phone) VALUES (?, 'cmp_1', ?, ?, ?)",
    )
    .run(awa.id, awa.name, awa.email, awa.phone);
});

// The platform's search, answered when the test says so.
function searchPlatform() {
  const queries: string[] = [];
  const pending: ((body: unknown) => void)[] = [];
  const admin: AdminRequest = (_path, options) => {
    queries.push(String(options?.query?.['filter[search]']));
    return new Promise((resolve) => pending.push(resolve));
  };
  return {
    admin,
    queries,
    answer: (i: number, body: unknown) => act(async () => pending[i](body)),
  };
}

function Till({
  admin,
  online = true,
  reachable,
  rights = ['customers.create'],
  showMessage = () => undefined,
  syncNow = () => undefined,
}: {
  admin: AdminRequest;
  online?: boolean;
  reachable?: boolean;
  rights?: string[];
  showMessage?: (t: string) => void;
  syncNow?: () => void;
}) {
  const [added, setAdded] = useState<AddedCustomers>(NO_ADDED_CUSTOMERS);
  const [selected, setSelected] = useState<CartCustomer | null>(null);
  const [newOpen, setNewOpen] = useState(false);
  return (
    <>
      <CustomerSlot
        db={db}
        admin={admin}
        companyId="cmp_1"
        online={online}
        reachable={reachable}
        can={(p) => rights.includes(p)}
        added={added}
        selected={selected}
        onSelect={setSelected}
        onDiscovered={(found) =>
          setAdded((a) => ({ ...a, discovered: withDiscovered(a.discovered, found) }))
        }
        onCreated={(c) => {
          setAdded((a) => ({ ...a, created: [c, ...a.created] }));
          setSelected(c);
        }}
        newCustomerOpen={newOpen}
        onNewCustomerOpenChange={setNewOpen}
        showMessage={showMessage}
        syncNow={syncNow}
      />
    </>
  );
}

// Only the timers are fake, and events are fired directly: the testing library's own waits
// run on timers and would never end under a fake clock.
function fakeClock() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
}
const typeInto = (text: string) => {
  for (const ch of text) fireEvent.change(field(), { target: { value: field().value + ch } });
};
const openList = () =>
  fireEvent.click(screen.getByRole('button', { name: 'Rechercher un client' }));
const field = () => screen.getByLabelText<HTMLInputElement>('Nom, téléphone ou e-mail');
const tick = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const listed = () =>
  screen
    .queryAllByRole('option')
    .slice(1)
    .map((o) => o.querySelector('span')?.textContent)
    .join('|');

describe('the customer picker', () => {
  it('searches the platform once, 350 ms after the last of three quick keys', async () => {
    fakeClock();
    const platform = searchPlatform();
    render(<Till admin={platform.admin} />, { wrapper: queryWrapper() });
    openList();
    typeInto('a');
    await tick(1000);
    expect(platform.queries).toEqual([]);
    typeInto('wa');
    await tick(349);
    expect(platform.queries).toEqual([]);
    await tick(1);
    expect(platform.queries).toEqual(['awa']);
    vi.useRealTimers();
    await platform.answer(0, {
      data: [
        { id: 'c1', first_name: 'Autre', last_name: 'Nom' },
        { id: 'c2', company_name: 'Awa SARL' },
      ],
    });
    // The one already here keeps its name and its place; the new one comes last.
    await waitFor(() => expect(listed()).toBe('Awa Nkolo|Awa SARL'));
    expect(twin.db.prepare('SELECT id, name, _sync_status FROM customers').all()).toEqual([
      { id: 'c1', name: 'Awa Nkolo', _sync_status: 'synced' },
      { id: 'c2', name: 'Awa SARL', _sync_status: 'synced' },
    ]);
  });

  it('drops the answer of a search overtaken by a newer query, and cancels on closing', async () => {
    fakeClock();
    const platform = searchPlatform();
    render(<Till admin={platform.admin} />, { wrapper: queryWrapper() });
    openList();
    typeInto('aw');
    await tick(350);
    typeInto('x');
    await platform.answer(0, { data: [{ id: 'old', company_name: 'Stale' }] });
    await tick(350);
    expect(platform.queries).toEqual(['aw', 'awx']);
    await platform.answer(1, { data: [] });
    await tick(0);
    expect(twin.db.prepare('SELECT id FROM customers').all()).toEqual([{ id: 'c1' }]);
    typeInto('y');
    fireEvent.keyDown(field(), { key: 'Escape' });
    await tick(1000);
    expect(platform.queries).toEqual(['aw', 'awx']);
    expect(screen.queryByLabelText('Nom, téléphone ou e-mail')).toBeNull();
  });

  it('never calls the platform offline', async () => {
    fakeClock();
    const platform = searchPlatform();
    render(<Till admin={platform.admin} online={false} />, { wrapper: queryWrapper() });
    openList();
    typeInto('awa');
    await tick(1000);
    expect(platform.queries).toEqual([]);
    // The store's answer lands through the query cache's own (fake) timers.
    for (let i = 0; i < 3 && listed() === ''; i++) await tick(10);
    expect(listed()).toBe('Awa Nkolo');
  });

  it('narrows a whole answer without reading the store, and reads it when customers change', async () => {
    const user = userEvent.setup();
    const client = new QueryClient();
    render(<Till admin={searchPlatform().admin} online={false} />, {
      wrapper: queryWrapper(client),
    });
    openList();
    await waitFor(() => expect(listed()).toBe('Awa Nkolo'));
    const reads = () => twin.bridge.calls.filter((c) => c.name === 'sql|select').length;
    const before = reads();
    const list = () => screen.getByRole('listbox', { name: 'Clients' });
    await user.type(field(), 'NKO');
    await waitFor(() => expect(list().dataset.query).toBe('NKO'));
    expect(listed()).toBe('Awa Nkolo');
    expect(reads()).toBe(before);
    twin.db
      .prepare("INSERT INTO customers (id, company_id, name) VALUES ('c9', 'cmp_1', 'Nkolo Bis')")
      .run();
    await act(() => invalidateTables(client, ['customers']));
    await waitFor(() => expect(listed()).toBe('Awa Nkolo|Nkolo Bis'));
    expect(reads()).toBe(before + 1);
  });

  it('chooses a customer, marks it, and goes back to the walk-in customer', async () => {
    const user = userEvent.setup();
    render(<Till admin={searchPlatform().admin} />, { wrapper: queryWrapper() });
    const button = screen.getByRole('button', { name: 'Rechercher un client' });
    expect(button.textContent).toBe('Client de passage');
    await user.click(button);
    await user.type(field(), '699');
    await user.click(screen.getByRole('option', { name: /Awa Nkolo/ }));
    expect(button.textContent).toBe('Awa Nkolo');
    await user.click(button);
    expect(field()).toHaveProperty('value', '');
    expect(screen.getByRole('option', { name: /Awa Nkolo/ }).getAttribute('aria-selected')).toBe(
      'true',
    );
    await user.type(field(), 'zz');
    expect(screen.getByText('Aucun client trouvé')).toBeTruthy();
    await user.click(screen.getByRole('option', { name: 'Client de passage' }));
    expect(button.textContent).toBe('Client de passage');
  });
});

describe('the new customer dialog', () => {
  it('creates the customer offline, selects it, and asks for a sync', async () => {
    const user = userEvent.setup();
    const showMessage = vi.fn();
    const syncNow = vi.fn();
    render(
      <Till
        admin={searchPlatform().admin}
        online={false}
        showMessage={showMessage}
        syncNow={syncNow}
      />,
      { wrapper: queryWrapper() },
    );
    await user.click(screen.getByRole('button', { name: 'Ajouter un client' }));
    const add = screen.getByRole('button', { name: 'Ajouter' });
    await user.type(screen.getByLabelText('Nom'), '   ');
    expect(add).toHaveProperty('disabled', true);
    await user.type(screen.getByLabelText('Nom'), 'Bea Ndi ');
    await user.type(screen.getByLabelText('Téléphone'), '677');
    await user.click(add);
    await waitFor(() => expect(showMessage).toHaveBeenCalledWith('Bea Ndi ajouté hors ligne.'));
    expect(syncNow).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Rechercher un client' }).textContent).toBe(
      'Bea Ndi',
    );
    await user.click(screen.getByRole('button', { name: 'Rechercher un client' }));
    await waitFor(() => expect(listed()).toBe('Bea Ndi|Awa Nkolo'));
    expect(
      twin.db.prepare("SELECT count(*) AS n FROM _outbox WHERE status = 'pending'").get(),
    ).toEqual({ n: 1 });
  });

  it.each([
    [true, true, 'Bea Ndi ajouté.'],
    [true, false, 'Bea Ndi ajouté hors ligne.'],
  ])('online %s, platform answering %s: says %j', async (online, reachable, text) => {
    const user = userEvent.setup();
    const showMessage = vi.fn();
    render(
      <Till
        admin={searchPlatform().admin}
        online={online}
        reachable={reachable}
        showMessage={showMessage}
      />,
      { wrapper: queryWrapper() },
    );
    await user.click(screen.getByRole('button', { name: 'Ajouter un client' }));
    await user.type(screen.getByLabelText('Nom'), 'Bea Ndi');
    await user.click(screen.getByRole('button', { name: 'Ajouter' }));
    await waitFor(() => expect(showMessage).toHaveBeenCalledWith(text));
  });

  it('stays open with the reason when the write fails, and leaves the cart as it was', async () => {
    twin.db.exec(
      "CREATE TRIGGER full BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
    );
    const user = userEvent.setup();
    const showMessage = vi.fn();
    render(<Till admin={searchPlatform().admin} showMessage={showMessage} />, {
      wrapper: queryWrapper(),
    });
    await user.click(screen.getByRole('button', { name: 'Ajouter un client' }));
    await user.type(screen.getByLabelText('Nom'), 'Bea');
    await user.click(screen.getByRole('button', { name: 'Ajouter' }));
    await waitFor(() =>
      expect(showMessage).toHaveBeenCalledWith(expect.stringContaining('disque plein')),
    );
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(
      screen.getByRole('button', { name: 'Rechercher un client', hidden: true }).textContent,
    ).toBe('Client de passage');
  });

  it('is not offered without the right', () => {
    render(<Till admin={searchPlatform().admin} rights={[]} />, { wrapper: queryWrapper() });
    expect(screen.queryByRole('button', { name: 'Ajouter un client' })).toBeNull();
  });
});
