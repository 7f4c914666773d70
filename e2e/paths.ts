import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// Another build (say, one made against a simulator on another port) can be tested by naming
// its folder and platform address.
export const BUILD = process.env.ORBEKA_E2E_BUILD_DIR ?? path.join(ROOT, 'build');
export const APP = path.join(BUILD, 'orbeka-desktop');
export const SIMULATOR = path.join(BUILD, 'orbeka-platform-sim');
export const PLATFORM_URL = process.env.ORBEKA_E2E_PLATFORM_URL ?? 'http://127.0.0.1:3110';
export const FAKE_BROWSER_DIR = path.join(ROOT, 'e2e', 'fake-browser');
// The one version of the application: the CMake project's.
export const VERSION = /project\(OrbekaDesktop VERSION ([0-9.]+)/.exec(
  readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'),
)![1];
