import { describe, expect, it, vi } from 'vitest';
import { installErrorReporting, MOUNT_CHECK_DELAY_MS, scheduleMountCheck } from './bootDiagnostics';

describe('boot diagnostics', () => {
  it.each([
    [true, 'info', 'boot: UI mounted OK'],
    [false, 'error', 'boot: root still empty after 3s (blank screen)'],
  ])('three seconds after start, a root with children=%s logs %s', (mounted, level, line) => {
    const root = document.createElement('div');
    const log = vi.fn();
    let check: () => void = () => {};
    let delay = 0;
    const timer = ((fn: () => void, ms: number) => {
      check = fn;
      delay = ms;
      return 0;
    }) as unknown as typeof setTimeout;
    scheduleMountCheck(root, log, timer);
    if (mounted) root.append(document.createElement('main'));
    expect(log).not.toHaveBeenCalled();
    check();
    expect(delay).toBe(MOUNT_CHECK_DELAY_MS);
    expect(MOUNT_CHECK_DELAY_MS).toBe(3000);
    expect(log).toHaveBeenCalledWith(level, line);
  });

  it('reports uncaught errors and unhandled rejections at level error', () => {
    const target = new EventTarget() as Window;
    const log = vi.fn();
    installErrorReporting(target, log);
    target.dispatchEvent(
      new ErrorEvent('error', {
        message: 'x is undefined',
        filename: 'index.js',
        lineno: 3,
        colno: 14,
      }),
    );
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: { code: 7 } });
    target.dispatchEvent(rejection);
    expect(log.mock.calls).toEqual([
      ['error', 'uncaught error: x is undefined @ index.js:3:14'],
      ['error', 'unhandled rejection: {"code":7}'],
    ]);
  });
});
