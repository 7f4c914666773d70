import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { PLATFORM_URL, SIMULATOR } from './paths';

export interface Simulator {
  readonly process: ChildProcess;
  // The end of what it printed on stdout (its request log unless --quiet).
  output(): string;
  stop(): Promise<void>;
}

// The platform simulator on `url`'s port, signing in at once (--auto-approve), with `args`
// besides (a data set's sizes, --strict-apply, --releases…). Resolves once it listens; a large
// data set is generated first, hence the long default wait.
export async function startSimulator(
  args: string[] = [],
  { url = PLATFORM_URL, timeoutMs = 300_000 }: { url?: string; timeoutMs?: number } = {},
): Promise<Simulator> {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator missing: ${SIMULATOR}`);
  const port = new URL(url).port;
  const child = spawn(SIMULATOR, ['--port', port, '--auto-approve', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let seen = '';
  child.stdout!.on('data', (d) => (seen = (seen + d).slice(-65_536)));
  // Its last words, for the error when it ends before listening.
  let errors = '';
  child.stderr!.on('data', (d) => (errors = (errors + d).slice(-2000)));
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the simulator did not listen within ${timeoutMs} ms`));
    }, timeoutMs);
    const poll = setInterval(() => {
      if (!seen.includes('listening on')) return;
      clearInterval(poll);
      clearTimeout(timer);
      resolve();
    }, 20);
    child.once('exit', (code) => {
      clearInterval(poll);
      clearTimeout(timer);
      reject(new Error(`simulator exited with ${code} (is port ${port} taken?) ${errors}`));
    });
  });
  return {
    process: child,
    output: () => seen,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}
