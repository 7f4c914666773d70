import { describe, expect, it, vi } from 'vitest';
import type { LocalDatabase } from '../data';
import { createProductMediaPass, createSerialPass } from './mediaPass';

function deferred() {
  let resolve!: (changed?: boolean) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<boolean>((res, rej) => {
    resolve = (changed = true) => res(changed);
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('createSerialPass', () => {
  it('starts a pass asked for while one runs once, after it', async () => {
    const runs: ReturnType<typeof deferred>[] = [];
    const request = createSerialPass(() => {
      const d = deferred();
      runs.push(d);
      return d.promise;
    });

    const first = request();
    const second = request();
    const third = request();
    await settle();
    expect(runs).toHaveLength(1);

    runs[0]!.resolve();
    await first;
    await settle();
    expect(runs).toHaveLength(2);

    let done = false;
    void Promise.all([second, third]).then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    runs[1]!.resolve();
    await Promise.all([second, third]);
    expect(runs).toHaveLength(2);

    // Once idle, a request starts at once.
    const fourth = request();
    expect(runs).toHaveLength(2);
    await settle();
    expect(runs).toHaveLength(3);
    runs[2]!.resolve();
    await fourth;
  });

  it('logs a failed pass under [media] and runs again at the next request', async () => {
    const log = vi.fn();
    const run = vi
      .fn<() => Promise<boolean>>()
      .mockRejectedValueOnce('Cache média indisponible: absent')
      .mockResolvedValueOnce(true);
    const request = createSerialPass(run, log);

    await expect(request()).resolves.toBe(false);
    expect(log).toHaveBeenCalledWith(
      '[media] product media pass failed: Cache média indisponible: absent',
    );
    await request();
    expect(run).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledTimes(1);
  });
});

describe('createProductMediaPass', () => {
  it('answers false after a failed pass and tries again at the next request', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const select = vi.fn().mockRejectedValue('Base de données non chargée');
    const db = { select } as unknown as LocalDatabase;
    const request = createProductMediaPass('http://api.test');
    await expect(request(db)).resolves.toBe(false);
    await expect(request(db)).resolves.toBe(false);
    expect(select).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith(expect.stringMatching(/^\[media\] /));
  });
});
