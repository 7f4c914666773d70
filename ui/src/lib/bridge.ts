// The only module that talks to the host. Everything the UI asks of the host goes through
// `invoke(name, args)`: a command ("auth_restore") or a facility operation ("sql|select").
// A refusal or a command's failure arrives as a plain string, never an Error object.

import type { HostCallArgs, HostCallName, HostCallResult } from './hostCalls';

export type HostArgs = Record<string, unknown>;

export interface Bridge {
  invoke(name: string, args: HostArgs): Promise<unknown>;
}

// The host's bridge object as the web channel shows it. `call` answers through the channel's
// own reply to the method: one message back per call, "1" and the payload's JSON text on
// success, "0" and the failure's on failure.
interface HostObject {
  call(name: string, argsJson: string, answer: (text: string) => void): void;
}

// The web channel client: `execId` numbers the method calls whose replies it waits for.
interface Channel {
  execId: number;
  objects: { bridge: HostObject };
}

interface QtWindow {
  qt?: { webChannelTransport: unknown };
  QWebChannel?: new (transport: unknown, ready: (channel: Channel) => void) => unknown;
}

export const BRIDGE_UNAVAILABLE =
  'Pont indisponible : cette interface doit être ouverte dans Orbeka Desktop.';

// Where this document starts numbering its calls. The host answers every call on the page's
// one transport, and after a reload a previous document's late answer must not settle a call of
// this one that happens to carry the same number: each document starts at a random point far
// from the others (below 2^52, so that counting on stays exact).
function randomStart(): number {
  const [high, low] = crypto.getRandomValues(new Uint32Array(2));
  return (high & 0xfffff) * 2 ** 32 + low;
}

function settle(
  text: string,
  resolve: (value: unknown) => void,
  reject: (reason: unknown) => void,
): void {
  const json = text.slice(1);
  let payload: unknown = null;
  try {
    payload = json === '' ? null : JSON.parse(json);
  } catch {
    payload = json;
  }
  if (text.startsWith('1')) resolve(payload);
  else reject(typeof payload === 'string' ? payload : String(payload));
}

// The host injects the channel transport into the main frame of its own page only.
export function connectQtBridge(win: QtWindow = window as unknown as QtWindow): Bridge {
  const host = new Promise<HostObject>((resolve, reject) => {
    if (!win.qt?.webChannelTransport || !win.QWebChannel) {
      reject(BRIDGE_UNAVAILABLE);
      return;
    }
    new win.QWebChannel(win.qt.webChannelTransport, (channel) => {
      channel.execId = randomStart();
      resolve(channel.objects.bridge);
    });
  });
  return {
    async invoke(name, args) {
      const bridge = await host;
      return new Promise((resolve, reject) => {
        bridge.call(name, JSON.stringify(args), (text) => settle(text, resolve, reject));
      });
    },
  };
}

let current: Bridge | null = null;

// The application installs the Qt bridge at start; tests install a twin.
export function installBridge(bridge: Bridge | null): void {
  current = bridge;
}

// Arguments may be left out only where the call takes none.
type ArgsParam<K extends HostCallName> =
  Record<string, never> extends HostCallArgs<K>
    ? [args?: HostCallArgs<K>]
    : [args: HostCallArgs<K>];

export function invoke<K extends HostCallName>(
  name: K,
  ...[args]: ArgsParam<K>
): Promise<HostCallResult<K>> {
  if (!current) current = connectQtBridge();
  return current.invoke(name, (args ?? {}) as HostArgs) as Promise<HostCallResult<K>>;
}

// The one reading of a failure for a person or a log line: the host's plain French sentence,
// an Error's message, or whatever else was thrown, as text.
export function errorText(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}
