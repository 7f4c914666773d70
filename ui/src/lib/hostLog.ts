import { invoke } from './bridge';

export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error';

const LEVELS: Record<LogLevel, number> = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };

// Logging must never become a failure of its own: a refused call is dropped.
export function hostLog(level: LogLevel, message: string): Promise<void> {
  return invoke('log|log', { level: LEVELS[level], message }).then(
    () => undefined,
    () => undefined,
  );
}
