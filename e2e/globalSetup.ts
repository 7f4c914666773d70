import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startSimulator, type Simulator } from './simulator';

let simulator: Simulator | undefined;
let releases: string | undefined;

// The application is built against the simulator's address, so the suite runs one there.
export async function setup() {
  // The release feed serves what a test puts in this folder (nothing: no update).
  releases = mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-releases-'));
  process.env.ORBEKA_E2E_RELEASES_DIR = releases;
  simulator = await startSimulator(['--releases', releases], { timeoutMs: 15_000 });
}

export async function teardown() {
  await simulator?.stop();
  if (releases) rmSync(releases, { recursive: true, force: true });
}
