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

function start(check: TwinHandler, install: TwinHandler) {
  const bridge = createBridgeTwin({
    'updater|check': check,
    'updater|download_and_install': install,
    'process|restart': () => null,
  });
  installBridge(bridge);
  // Strict mode runs effects twice: the update must still be checked and installed once.
  render(
    <StrictMode>
      <UpdateBanner />
    </StrictMode>,
  );
  const called = (name: string) => bridge.calls.filter((c) => c.name === name);
  return { bridge, called };
}

describe('silent update', () => {
  it.each([
    ['no update', () => null, () => null, 0],
    ['a failed check', fail, () => null, 0],
    ['a failed install', () => release, fail, 1],
  ])('stays silent after %s', async (_, check, install, installs) => {
    const { called, bridge } = start(check, install);
    await waitFor(() => expect(bridge.calls.length).toBe(1 + installs));
    await act(async () => {});
    expect(called('updater|download_and_install')).toHaveLength(installs);
    expect(screen.queryByText('Mise à jour prête')).toBeNull();
    expect(called('process|restart')).toHaveLength(0);
  });

  it('installs what the check found, then restarts only on the button', async () => {
    const { called } = start(
      () => release,
      () => null,
    );
    expect(await screen.findByText('Mise à jour prête')).toBeTruthy();
    expect(screen.getByText("La version 1.5.0 vient d'être installée.")).toBeTruthy();
    expect(called('updater|check')).toHaveLength(1);
    expect(called('updater|download_and_install').map((c) => c.args)).toEqual([{ id: 7 }]);
    expect(called('process|restart')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Redémarrer' }));
    expect(called('process|restart')).toHaveLength(1);
  });
});
