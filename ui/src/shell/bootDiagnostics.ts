import type { LogLevel } from '../lib/hostLog';

type Log = (level: LogLevel, message: string) => unknown;

export function describeRejection(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

export function installErrorReporting(target: Window, log: Log): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    log(
      'error',
      `uncaught error: ${event.message} @ ${event.filename}:${event.lineno}:${event.colno}`,
    );
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    log('error', `unhandled rejection: ${describeRejection(event.reason)}`);
  });
}

export const MOUNT_CHECK_DELAY_MS = 3000;

// A blank window is the worst failure a shop can meet at opening time: say so in the host log.
export function scheduleMountCheck(root: HTMLElement, log: Log, setTimer = setTimeout): void {
  setTimer(() => {
    if (root.childElementCount > 0) log('info', 'boot: UI mounted OK');
    else log('error', 'boot: root still empty after 3s (blank screen)');
  }, MOUNT_CHECK_DELAY_MS);
}
