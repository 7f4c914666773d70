import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { renderWithShell, TEST_USER } from './testing/shellHarness';
import { useSignOut } from './useSignOut';

function Probe() {
  const { signOut } = useSignOut();
  return <button onClick={() => void signOut()}>Sortir</button>;
}

describe('signing out', () => {
  it.each([
    ['both succeed', () => null, () => null],
    [
      'the logout fails',
      () => {
        throw 'Suppression de session impossible: refus';
      },
      () => null,
    ],
    [
      'clearing fails',
      () => null,
      () => {
        throw 'Commande inconnue : « app|clear_web_data ».';
      },
    ],
  ])(
    'clears the web data after the logout and ends anonymous when %s',
    async (_, logout, clear) => {
      const quiet = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      const shell = renderWithShell(<Probe />, {
        handlers: { auth_logout: logout, 'app|clear_web_data': clear },
      });
      act(() => shell.session.store.setAuthenticated(TEST_USER));
      await userEvent.click(screen.getByRole('button', { name: 'Sortir' }));
      const names = () => shell.bridge.calls.map((c) => c.name);
      await waitFor(() => expect(names()).toContain('app|clear_web_data'));
      expect(names().indexOf('app|clear_web_data')).toBeGreaterThan(names().indexOf('auth_logout'));
      expect(shell.session.store.getState().status).toBe('anonymous');
      await waitFor(() => expect(screen.getByRole('button', { name: 'Sortir' })).toBeTruthy());
      quiet.mockRestore();
    },
  );
});
