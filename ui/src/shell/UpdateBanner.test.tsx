import { describe, expect, it } from 'vitest';
import { StrictMode } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installBridge } from '../lib/bridge';
import { createBridgeTwin, type TwinHandler } from '../lib/testing/bridgeTwin';
import { UpdateBanner } from './UpdateBanner';

const release = { id: 7, version: '1.5.0', date: '2026-12-01', body: 'Corrections' };
const fail = () => {
  throw 'Réseau indisponible';
};

// One start of the UI.
function start(check: TwinHandler, install: TwinHandler = () => null) {
  const bridge = createBridgeTwin({
    'updater|check': check,
    'updater|download_and_install': install,
    'process|restart': () => null,
  });
  installBridge(bridge);
  // Strict mode runs effects twice: the update must still be checked once.
  const view = render(
    <StrictMode>
      <UpdateBanner />
    </StrictMode>,
  );
  const called = (name: string) => bridge.calls.filter((c) => c.name === name);
  return { bridge, called, view };
}

const question = 'Installer la mise à jour 1.5.0 ?';

describe('update offer', () => {
  it.each([
    ['no update', () => null],
    ['a failed check', fail],
  ])('stays silent after %s', async (_, check) => {
    const { called, bridge } = start(check);
    await waitFor(() => expect(bridge.calls.length).toBe(1));
    await act(async () => {});
    expect(screen.queryByRole('status')).toBeNull();
    expect(called('updater|download_and_install')).toHaveLength(0);
  });

  it('installs nothing before the person agrees, then restarts only on the button', async () => {
    const { called } = start(() => release);
    expect(await screen.findByText(question)).toBeTruthy();
    await act(async () => {});
    // Installing may raise the administrator's password prompt: never without the answer.
    expect(called('updater|download_and_install')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: 'Installer' }));
    expect(await screen.findByText('Mise à jour prête')).toBeTruthy();
    expect(screen.getByText("La version 1.5.0 vient d'être installée.")).toBeTruthy();
    expect(called('updater|check')).toHaveLength(1);
    expect(called('updater|download_and_install').map((c) => c.args)).toEqual([{ id: 7 }]);
    expect(called('process|restart')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Redémarrer' }));
    expect(called('process|restart')).toHaveLength(1);
  });

  it('hides a failed install without offering a restart', async () => {
    const { called } = start(() => release, fail);
    await userEvent.click(await screen.findByRole('button', { name: 'Installer' }));
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(called('updater|download_and_install')).toHaveLength(1);
    expect(called('process|restart')).toHaveLength(0);
  });

  it('declined, installs nothing now and offers the update again at the next start', async () => {
    const first = start(() => release);
    await userEvent.click(await screen.findByRole('button', { name: 'Plus tard' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(first.called('updater|download_and_install')).toHaveLength(0);
    first.view.unmount();

    start(() => release);
    expect(await screen.findByText(question)).toBeTruthy();
  });
});
