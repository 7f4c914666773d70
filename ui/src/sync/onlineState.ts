// The web view's network flag, kept current. The "online" and "offline" events do not always
// fire (a cable pulled under some drivers), so the flag is also read again every 5 s.
export const ONLINE_RECHECK_MS = 5000;

export interface OnlineState {
  readonly online: boolean;
  subscribe(listener: (online: boolean) => void): () => void;
  // Starts following the flag; the returned function stops. Safe to start again after a stop.
  start(): () => void;
}

interface NetworkWindow {
  navigator: { onLine?: boolean };
  addEventListener(type: 'online' | 'offline', listener: () => void): void;
  removeEventListener(type: 'online' | 'offline', listener: () => void): void;
  setInterval(handler: () => void, ms: number): number;
  clearInterval(id: number): void;
}

// An unknown flag counts as online: a tick then finds out for itself.
const flagOf = (win: NetworkWindow) => win.navigator.onLine !== false;

export function createOnlineState(win: NetworkWindow = window): OnlineState {
  let online = flagOf(win);
  const listeners = new Set<(online: boolean) => void>();
  const set = (value: boolean) => {
    if (value === online) return;
    online = value;
    for (const listener of [...listeners]) listener(online);
  };
  const onOnline = () => set(true);
  const onOffline = () => set(false);

  return {
    get online() {
      return online;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    start() {
      set(flagOf(win));
      win.addEventListener('online', onOnline);
      win.addEventListener('offline', onOffline);
      const timer = win.setInterval(() => set(flagOf(win)), ONLINE_RECHECK_MS);
      return () => {
        win.removeEventListener('online', onOnline);
        win.removeEventListener('offline', onOffline);
        win.clearInterval(timer);
      };
    },
  };
}
