import { errorText, type Bridge, type HostArgs } from '../bridge';

export type TwinHandler = (args: HostArgs) => unknown;

export interface BridgeTwin extends Bridge {
  calls: { name: string; args: HostArgs }[];
  handle(name: string, handler: TwinHandler): void;
}

// An in-process stand-in for the host: scripted handlers by name. A thrown string or a
// rejected promise reaches the caller as the host's plain-string failure would.
export function createBridgeTwin(handlers: Record<string, TwinHandler> = {}): BridgeTwin {
  const table = new Map(Object.entries(handlers));
  const calls: { name: string; args: HostArgs }[] = [];
  return {
    calls,
    handle(name, handler) {
      table.set(name, handler);
    },
    async invoke(name, args) {
      calls.push({ name, args });
      const handler = table.get(name);
      if (!handler) throw `Commande inconnue : « ${name} ».`;
      try {
        return await handler(args);
      } catch (e) {
        throw errorText(e);
      }
    },
  };
}
