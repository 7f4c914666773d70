// The only module that talks to the host. Everything the UI asks of the host goes through
// `invoke(name, args)`: a command ("auth_restore") or a facility operation ("sql|select").
// A refusal or a command's failure arrives as a plain string, never an Error object.

import type { HostCallArgs, HostCallName, HostCallResult } from './hostCalls';

export type HostArgs = Record<string, unknown>;

export interface Bridge {
  invoke(name: string, args: HostArgs): Promise<unknown>;
}

interface HostObject {
  invoke(callId: string, name: string, argsJson: string): void;
  settled: { connect(cb: (callId: string, ok: boolean, payloadJson: string) => void): void };
}

interface QtWindow {
  qt?: { webChannelTransport: unknown };
  QWebChannel?: new (
    transport: unknown,
    ready: (channel: { objects: { bridge: HostObject } }) => void,
  ) => unknown;
}

export const BRIDGE_UNAVAILABLE =
  'Pont indisponible : cette interface doit être ouverte dans Orbeka Desktop.';

// A random prefix for the call ids of this document. The host answers every call on the
// channel, and after a reload a previous document's late answer must not settle a call of this
// one that happens to carry the same number.
function documentNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// The host injects the channel transport into the main frame of its own page only.
export function connectQtBridge(win: QtWindow = window as unknown as QtWindow): Bridge {
  const prefix = `${documentNonce()}:`;
  let nextId = 1;
  const pending = new Map<string, { resolve(v: unknown): void; reject(e: unknown): void }>();
  const host = new Promise<HostObject>((resolve, reject) => {
    if (!win.qt?.webChannelTransport || !win.QWebChannel) {
      reject(BRIDGE_UNAVAILABLE);
      return;
    }
    new win.QWebChannel(win.qt.webChannelTransport, (channel) => {
      const bridge = channel.objects.bridge;
      bridge.settled.connect((callId, ok, payloadJson) => {
        const call = pending.get(callId);
        if (!call) return;
        pending.delete(callId);
        let payload: unknown = null;
        try {
          payload = payloadJson === '' ? null : JSON.parse(payloadJson);
        } catch {
          payload = payloadJson;
        }
        if (ok) call.resolve(payload);
        else call.reject(typeof payload === 'string' ? payload : String(payload));
      });
      resolve(bridge);
    });
  });
  return {
    async invoke(name, args) {
      const bridge = await host;
      return new Promise((resolve, reject) => {
        const callId = `${prefix}${nextId++}`;
        pending.set(callId, { resolve, reject });
        bridge.invoke(callId, name, JSON.stringify(args));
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
