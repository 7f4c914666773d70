import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { PLATFORM_URL, SIMULATOR } from './paths';

let simulator: ChildProcess | undefined;

// The application is built against the simulator's address, so the suite runs one there.
export async function setup() {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator missing: ${SIMULATOR}`);
  const port = new URL(PLATFORM_URL).port;
  simulator = spawn(SIMULATOR, ['--port', port, '--auto-approve'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  simulator.stderr!.resume();
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('simulator did not start')), 15_000);
    let seen = '';
    simulator!.stdout!.on('data', (d) => {
      seen += d;
      if (seen.includes('listening on')) {
        clearTimeout(timer);
        resolve();
      }
    });
    simulator!.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`simulator exited with ${code} (is port ${port} taken?)`));
    });
  });
}

export async function teardown() {
  if (simulator && simulator.exitCode === null) {
    const exited = new Promise((r) => simulator!.once('exit', r));
    simulator.kill('SIGTERM');
    await exited;
  }
}
