import { describe, expect, it } from 'vitest';
import { connectQtBridge } from './bridge';

type Settled = (callId: string, ok: boolean, payloadJson: string) => void;

// The host's bridge object as the web channel shows it: every document that connects after a
// reload talks to the same object and hears every answer it sends.
function fakeHost() {
  const listeners: Settled[] = [];
  const calls: { callId: string; name: string; argsJson: string }[] = [];
  const bridge = {
    invoke(callId: string, name: string, argsJson: string) {
      calls.push({ callId, name, argsJson });
    },
    settled: { connect: (cb: Settled) => listeners.push(cb) },
  };
  const win = {
    qt: { webChannelTransport: {} },
    QWebChannel: class {
      constructor(_transport: unknown, ready: (c: { objects: { bridge: typeof bridge } }) => void) {
        ready({ objects: { bridge } });
      }
    },
  };
  const settle: Settled = (callId, ok, payloadJson) => {
    for (const listener of listeners) listener(callId, ok, payloadJson);
  };
  return { win, calls, settle };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function track(promise: Promise<unknown>) {
  const state: { settled: boolean; value?: unknown; error?: unknown } = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error: unknown) => Object.assign(state, { settled: true, error }),
  );
  return state;
}

describe('connectQtBridge', () => {
  it("never settles a call with the answer to a previous document's call", async () => {
    const host = fakeHost();
    void connectQtBridge(host.win).invoke('auth_login', {});
    await tick();
    // The page reloads while the sign-in is still running in the host.
    const call = track(connectQtBridge(host.win).invoke('sql|select', { query: 'SELECT 1' }));
    await tick();
    const [stale, fresh] = host.calls;
    expect(stale.callId).not.toBe(fresh.callId);

    host.settle(stale.callId, true, '"profil d’un autre document"');
    await tick();
    expect(call.settled).toBe(false);

    host.settle(fresh.callId, true, '[{"1":1}]');
    await tick();
    expect(call).toEqual({ settled: true, value: [{ '1': 1 }] });
  });

  it('rejects with the plain French sentence the host sends', async () => {
    const host = fakeHost();
    const call = track(connectQtBridge(host.win).invoke('auth_embed_token', { apiUrl: 'x' }));
    await tick();
    host.settle(host.calls[0].callId, false, '"Session introuvable — reconnectez-vous."');
    await tick();
    expect(call).toEqual({ settled: true, error: 'Session introuvable — reconnectez-vous.' });
  });
});
