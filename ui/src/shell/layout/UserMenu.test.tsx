import { describe, expect, it } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { renderWithShell, TEST_USER } from '../testing/shellHarness';
import { UserMenu } from './UserMenu';

describe('user menu', () => {
  it('shows who is signed in and signs out, disabled meanwhile', async () => {
    let finish!: (v: unknown) => void;
    const shell = renderWithShell(<UserMenu />, {
      handlers: { auth_logout: () => new Promise((resolve) => (finish = resolve)) },
    });
    act(() => shell.session.store.setAuthenticated({ ...TEST_USER, name: 'awa diop ndiaye' }));
    await userEvent.click(screen.getByRole('button', { name: 'awa diop ndiaye' }));
    const menu = await screen.findByRole('menu');
    expect(menu.textContent).toContain('ADawa diop ndiayeawa@boutique.test');
    await userEvent.click(screen.getByRole('menuitem', { name: 'Se déconnecter' }));
    const busy = screen.getByRole('menuitem', { name: 'Déconnexion…' });
    expect(busy.getAttribute('aria-disabled')).toBe('true');
    await act(async () => finish(null));
    await waitFor(() => expect(shell.session.store.getState().status).toBe('anonymous'));
  });
});
