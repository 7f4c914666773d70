import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PLATFORM_URL, SIMULATOR } from './paths';

let simulator: ChildProcess | undefined;
let releases: string | undefined;

// The application is built against the simulator's address, so the suite runs one there.
export async function setup() {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator missing: ${SIMULATOR}`);
  const port = new URL(PLATFORM_URL).port;
  // The release feed serves what a test puts in this folder (nothing: no update).
  releases = mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-releases-'));
  process.env.ORBEKA_E2E_RELEASES_DIR = releases;
  simulator = spawn(SIMULATOR, ['--port', port, '--auto-approve', '--releases', releases], {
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
  if (releases) rmSync(releases, { recursive: true, force: true });
}
