import { describe, expect, it } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from './App';
import { renderWithShell, TEST_USER } from './testing/shellHarness';

const embed = () => ({ accessToken: 'emb-1', companyId: 'c-1' });

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('application shell', () => {
  it('waits for the restore, then lands on the dashboard with the version in the title', async () => {
    const restore = deferred<unknown>();
    const shell = renderWithShell(<App />, {
      handlers: { auth_restore: () => restore.promise, auth_embed_token: embed },
    });
    expect(screen.getByText('Restauration de votre session.')).toBeTruthy();
    await act(async () => restore.resolve(TEST_USER));
    await waitFor(() => expect(shell.path()).toBe('/dashboard'));
    expect(await screen.findByRole('heading', { name: 'Tableau de bord' })).toBeTruthy();
    expect(screen.getByText('En ligne')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Synchroniser' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Tableau de bord' }).getAttribute('aria-current')).toBe(
      'page',
    );
    expect(shell.bridge.calls).toContainEqual({
      name: 'window|set_title',
      args: { title: 'Orbeka Desktop 1.4.2' },
    });
  });

  it.each([
    ['/pos', '/login'],
    ['/nowhere', '/login'],
  ])('sends %s to %s when signed out; signing in then lands on the dashboard', async (from, to) => {
    const login = deferred<unknown>();
    const shell = renderWithShell(<App />, {
      path: from,
      handlers: {
        auth_restore: () => null,
        auth_login: () => login.promise,
        auth_embed_token: embed,
      },
    });
    await waitFor(() => expect(shell.path()).toBe(to));
    await userEvent.click(screen.getByRole('button', { name: 'Se connecter avec Orbeka' }));
    expect(screen.getByText('Connexion en cours…')).toBeTruthy();
    expect(
      screen.getByText('Terminez la connexion dans la fenêtre de votre navigateur.'),
    ).toBeTruthy();
    await act(async () => login.resolve(TEST_USER));
    await waitFor(() => expect(shell.path()).toBe('/dashboard'));
  });

  it('shows the host message of a failed sign-in once, and clears it on the next attempt', async () => {
    let answer: () => unknown = () => {
      throw 'Autorisation refusée: access_denied';
    };
    renderWithShell(<App />, {
      path: '/login',
      handlers: { auth_restore: () => null, auth_login: () => answer() },
    });
    const button = await screen.findByRole('button', { name: 'Se connecter avec Orbeka' });
    await userEvent.click(button);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Autorisation refusée: access_denied',
    );
    expect(screen.getAllByText('Autorisation refusée: access_denied')).toHaveLength(1);

    const second = deferred<unknown>();
    answer = () => second.promise;
    await userEvent.click(screen.getByRole('button', { name: 'Se connecter avec Orbeka' }));
    await act(async () => second.resolve(null));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    [() => '2.0.1', 'Orbeka Desktop 2.0.1', 'Version 2.0.1'],
    [
      () => {
        throw 'facilité absente';
      },
      'Orbeka Desktop',
      null,
    ],
  ])('names the window and the login logo after the version', async (version, title, badge) => {
    const shell = renderWithShell(<App />, {
      handlers: { auth_restore: () => null, 'app|version': version },
    });
    await screen.findByRole('button', { name: 'Se connecter avec Orbeka' });
    await waitFor(() =>
      expect(shell.bridge.calls).toContainEqual({ name: 'window|set_title', args: { title } }),
    );
    if (badge) expect(await screen.findByText(badge)).toBeTruthy();
    else expect(screen.queryByText(/^Version/)).toBeNull();
  });

  it('signs out from the sidebar, showing the wait, and returns to the login screen', async () => {
    const logout = deferred<unknown>();
    const shell = renderWithShell(<App />, {
      path: '/orders',
      handlers: {
        auth_restore: () => TEST_USER,
        auth_embed_token: embed,
        auth_logout: () => logout.promise,
      },
    });
    await screen.findByTitle('Commandes');
    const nav = screen.getByRole('navigation', { name: 'Navigation principale' });
    await userEvent.click(within(nav).getByRole('button', { name: 'Déconnexion' }));
    expect(within(nav).getByRole('button', { name: 'Déconnexion…' })).toHaveProperty(
      'disabled',
      true,
    );
    await act(async () => logout.resolve(null));
    await waitFor(() => expect(shell.path()).toBe('/login'));
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('keeps the sidebar collapse across starts', async () => {
    renderWithShell(<App />, {
      path: '/dashboard',
      handlers: { auth_restore: () => TEST_USER, auth_embed_token: embed },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Réduire' }));
    expect(localStorage.getItem('desktop-sidebar-collapsed')).toBe('true');
    expect(screen.queryByText('Ventes')).toBeNull();
    expect(screen.getByRole('link', { name: 'Commandes' }).getAttribute('title')).toBe('Commandes');
  });

  it('starts collapsed when the stored state says so', async () => {
    localStorage.setItem('desktop-sidebar-collapsed', 'true');
    renderWithShell(<App />, {
      path: '/dashboard',
      handlers: { auth_restore: () => TEST_USER, auth_embed_token: embed },
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Agrandir' }));
    expect(localStorage.getItem('desktop-sidebar-collapsed')).toBe('false');
    expect(screen.getByText('Ventes')).toBeTruthy();
  });

  it('loads the till on first use and hides the back office meanwhile', async () => {
    renderWithShell(<App />, {
      path: '/pos',
      handlers: { auth_restore: () => TEST_USER, auth_embed_token: embed },
    });
    // The till's module is imported on first use: on a busy machine that alone can pass the
    // default one-second wait.
    expect(
      await screen.findByTitle('Retour au tableau de bord', undefined, { timeout: 15_000 }),
    ).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'Navigation principale' })).toBeNull();
  });
});
