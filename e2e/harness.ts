import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  mkdtempSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  realpathSync,
  rmSync,
  existsSync,
} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer, { type Browser, type Page } from 'puppeteer-core';
import { APP } from './paths';

export async function waitFor<T>(
  probe: () => Promise<T | false | null | undefined> | T | false | null | undefined,
  timeoutMs: number,
  what: string,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

export interface AppFolders {
  home: string;
  configDir: string;
  dataDir: string;
  mediaDir: string;
  logFile: string;
}

export function appFolders(home: string): AppFolders {
  const configDir = path.join(home, '.config', 'com.orbeka.desktop');
  const dataDir = path.join(home, '.local', 'share', 'com.orbeka.desktop');
  return {
    home,
    configDir,
    dataDir,
    mediaDir: path.join(dataDir, 'orbeka', 'media'),
    logFile: path.join(dataDir, 'logs', 'Orbeka Desktop.log'),
  };
}

export function newHome(): string {
  return mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-'));
}

// The session lives in the user's keyring, not in the home folder: a test that starts from a
// fresh home starts from an empty keyring too, whatever an earlier test left there.
export function clearKeyring(): void {
  try {
    execFileSync('secret-tool', ['clear', 'service', 'com.orbeka.desktop'], { stdio: 'ignore' });
  } catch {
    // nothing stored, or no Secret Service in this run
  }
}

export interface RunningApp extends AppFolders {
  process: ChildProcess;
  browser: Browser;
  page: Page;
  startedAt: number;
  output(): string;
  log(): string;
  stop(): Promise<void>;
}

export interface LaunchOptions {
  home?: string; // reuse a home to test a restart; removed by stop() only when created here
  env?: Record<string, string>;
}

// Starts the real executable with its own folders and a debugging port, and attaches to the
// page showing the packaged UI.
export async function launchApp(options: LaunchOptions = {}): Promise<RunningApp> {
  const ownHome = !options.home;
  if (ownHome) clearKeyring();
  const home = options.home ?? newHome();
  const folders = appFolders(home);
  mkdirSync(home, { recursive: true });
  const port = await freePort();
  let output = '';
  const startedAt = Date.now();
  const child = spawn(APP, [], {
    env: appEnvironment(home, {
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...options.env,
    }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout!.on('data', (d) => (output += d));
  child.stderr!.on('data', (d) => (output += d));

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    if (ownHome) rmSync(home, { recursive: true, force: true });
  };

  try {
    const browserURL = `http://127.0.0.1:${port}`;
    await waitFor(
      async () => {
        if (child.exitCode !== null) throw new Error(`application exited: ${output}`);
        return (await fetch(`${browserURL}/json/version`).catch(() => null))?.ok;
      },
      30_000,
      'the debugging port',
    );
    const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
    const page = await waitFor(
      async () => (await browser.pages()).find((p) => p.url().startsWith('orbeka://localhost')),
      30_000,
      'the UI page',
    );
    // Without a GPU every running animation is painted in software on both cores: tests and
    // benchmarks ask for reduced motion, as a user may.
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    return {
      ...folders,
      process: child,
      browser,
      page,
      startedAt,
      output: () => output,
      log: () => (existsSync(folders.logFile) ? readFileSync(folders.logFile, 'utf8') : ''),
      stop: async () => {
        await browser.disconnect().catch(() => undefined);
        await stop();
      },
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

export interface BridgeAnswer {
  ok: boolean;
  payload: unknown;
}

// A second channel client beside the UI's own, on the same transport. Each message goes to both
// clients; each ignores answers to call ids it did not make (the throw of an unknown id is caught
// here), and the probe's call ids carry their own prefix. The UI keeps working meanwhile.
export async function attachProbe(
  page: Page,
): Promise<(name: string, args?: object) => Promise<BridgeAnswer>> {
  // Some TypeScript runners wrap functions in a `__name` helper that the page lacks.
  await page.evaluate('window.__name = window.__name || ((f) => f)');
  await page.waitForFunction(
    'typeof window.qt?.webChannelTransport?.onmessage === "function"',
    { timeout: 15_000 },
  );
  await page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const w = window as unknown as Record<string, any>;
        const transport = w.qt.webChannelTransport;
        const ui = transport.onmessage;
        const probe = new w.QWebChannel(transport, (channel: any) => {
          w.__probe = channel.objects.bridge;
          resolve();
        });
        probe.execId = 1_000_000_000;
        const mine = transport.onmessage;
        transport.onmessage = (message: unknown) => {
          for (const handler of [ui, mine]) {
            try {
              handler(message);
            } catch {
              // an answer meant for the other client
            }
          }
        };
      }),
  );
  return (name, args = {}) =>
    page.evaluate(
      (name, argsJson) =>
        new Promise<BridgeAnswer>((resolve) => {
          const bridge = (window as unknown as Record<string, any>).__probe;
          const id = `probe:${Math.random().toString(16).slice(2)}`;
          const done = (callId: string, ok: boolean, payload: string) => {
            if (callId !== id) return;
            bridge.settled.disconnect(done);
            resolve({ ok, payload: payload === '' ? null : JSON.parse(payload) });
          };
          bridge.settled.connect(done);
          bridge.invoke(id, name, argsJson);
        }),
      name,
      JSON.stringify(args),
    );
}

export function windowTitle(pid: number): string {
  // The title the window manager sees, read from the X server.
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], {
    encoding: 'utf8',
  })
    .trim()
    .split('\n');
  for (const id of ids) {
    const name = execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim();
    if (name) return name;
  }
  return '';
}

// The environment the application runs with for a given home (see launchApp), for tests that
// start it themselves: a second launch, one that is expected to leave at once.
export function appEnvironment(home: string, extra: Record<string, string> = {}): NodeJS.ProcessEnv {
  // The user's runtime folder, private as a session's is: the single-instance socket lives there.
  const runtime = path.join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  chmodSync(runtime, 0o700);
  return {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...extra,
  };
}

// Processes of this executable running with this home.
export function instancesIn(home: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home}`) && realpathSync(`/proc/${entry}/exe`) === realpathSync(APP))
        found.push(Number(entry));
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return found;
}

// Waits for a child process to end; its exit code, or the signal that ended it.
export function exitOf(child: ChildProcess): Promise<number | NodeJS.Signals> {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  if (child.signalCode !== null) return Promise.resolve(child.signalCode);
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal!)));
}
