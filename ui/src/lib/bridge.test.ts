import { describe, expect, it } from 'vitest';
import { connectQtBridge } from './bridge';

type Answer = (text: string) => void;

// The page's one transport to the host, as the web channel client uses it: each document that
// connects (after a reload, say) makes its own client, whose method calls carry the numbers of
// its `execId` counter; the host's answer to a call names that number, and only the client of
// the current document hears it.
function fakeHost() {
  const calls: { id: number; name: string; argsJson: string }[] = [];
  let current = new Map<number, Answer>();
  class QWebChannel {
    execId = 0;
    objects;
    constructor(_transport: unknown, ready: (c: QWebChannel) => void) {
      const waiting = new Map<number, Answer>();
      current = waiting;
      this.objects = {
        bridge: {
          call: (name: string, argsJson: string, answer: Answer) => {
            const id = this.execId++;
            waiting.set(id, answer);
            calls.push({ id, name, argsJson });
          },
        },
      };
      ready(this);
    }
  }
  const win = { qt: { webChannelTransport: {} }, QWebChannel };
  const answer = (id: number, text: string) => {
    const waiting = current.get(id);
    current.delete(id);
    waiting?.(text);
  };
  return { win, calls, answer };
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
    expect(stale.id).not.toBe(fresh.id);

    host.answer(stale.id, '1"profil d’un autre document"');
    await tick();
    expect(call.settled).toBe(false);

    host.answer(fresh.id, '1{"columns":["1"],"rows":[[1]]}');
    await tick();
    expect(call).toEqual({ settled: true, value: { columns: ['1'], rows: [[1]] } });
  });

  it.each([
    ['a payload', '1[1,"a"]', { value: [1, 'a'] }],
    ['null', '1null', { value: null }],
    ['an empty answer', '1', { value: null }],
    [
      'the plain French sentence of a failure',
      '0"Session introuvable — reconnectez-vous."',
      { error: 'Session introuvable — reconnectez-vous.' },
    ],
  ])('settles with %s', async (_, text, expected) => {
    const host = fakeHost();
    const call = track(connectQtBridge(host.win).invoke('auth_embed_token', { apiUrl: 'x' }));
    await tick();
    expect(host.calls[0]).toMatchObject({
      name: 'auth_embed_token',
      argsJson: '{"apiUrl":"x"}',
    });
    host.answer(host.calls[0].id, text);
    await tick();
    expect(call).toEqual({ settled: true, ...expected });
  });
});
