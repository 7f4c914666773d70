// The web view's network flag, kept current. The "online" and "offline" events do not always
// fire (a cable pulled under some drivers), so the flag is also read again every 5 s.
export const ONLINE_RECHECK_MS = 5000;

export interface OnlineState {
  readonly online: boolean;
  subscribe(listener: (online: boolean) => void): () => void;
  // Starts following the flag and returns the function that stops. Starts are counted: the
  // flag is followed until every starter has stopped, so several owners may start it.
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
  let starts = 0;
  let timer = 0;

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
      if (starts++ === 0) {
        set(flagOf(win));
        win.addEventListener('online', onOnline);
        win.addEventListener('offline', onOffline);
        timer = win.setInterval(() => set(flagOf(win)), ONLINE_RECHECK_MS);
      }
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        if (--starts > 0) return;
        win.removeEventListener('online', onOnline);
        win.removeEventListener('offline', onOffline);
        win.clearInterval(timer);
      };
    },
  };
}
