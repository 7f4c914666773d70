import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import {
  appEnvironment,
  attachProbe,
  clearKeyring,
  exitOf,
  instancesIn,
  launchApp,
  newHome,
  waitFor,
  type RunningApp,
} from '../harness';
import { APP, FAKE_BROWSER_DIR, PLATFORM_URL, VERSION } from '../paths';
import { control } from '../platform';
import { requestWindowClose } from '../x11';
import { pressSignIn } from '../driver';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const pathOf = (app: RunningApp) => new URL(app.page.url()).pathname;

let home = '';
let apps: RunningApp[] = [];
const launch = async (env: Record<string, string> = {}) => {
  const app = await launchApp({ home, env });
  apps.push(app);
  await app.page.waitForSelector('#root > *', { timeout: 20_000 });
  return app;
};

afterEach(async () => {
  for (const app of apps) await app.stop();
  apps = [];
  if (home) rmSync(home, { recursive: true, force: true });
});

function fakeBrowser(extra: Record<string, string> = {}) {
  const log = path.join(home, 'browser.log');
  const env = {
    PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`,
    ORBEKA_FAKE_BROWSER_LOG: log,
    ...extra,
  };
  const opened = () =>
    existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
  return { env, opened };
}

// Asks the window to close the way a window manager's close button does.
async function closeWindow(pid: number) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], {
    encoding: 'utf8',
  })
    .trim()
    .split('\n');
  for (const id of ids) await requestWindowClose(Number(id));
}

// The web engine's page processes below the application.
function rendererPids(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // ended meanwhile
    }
  }
  const found: number[] = [];
  const walk = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      try {
        if (readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('--type=renderer'))
          found.push(child);
      } catch {
        // ended meanwhile
      }
      walk(child);
    }
  };
  walk(root);
  return found;
}

// Clock ticks of CPU a process has used so far.
function cpuTicks(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

describe('the process', () => {
  it('keeps local storage written just before a polite stop', async () => {
    home = newHome();
    let app = await launch();
    await app.page.evaluate(() => localStorage.setItem('orbeka-e2e-kept', 'oui'));
    await sleep(1000);
    await app.browser.disconnect();
    app.process.kill('SIGTERM');
    expect(await exitOf(app.process)).toBe(0);
    expect(app.log()).toContain('quitting: stop requested by the system');

    app = await launch();
    expect(await app.page.evaluate(() => localStorage.getItem('orbeka-e2e-kept'))).toBe('oui');
  });

  it('lets a second launch raise the running window and leave', async () => {
    home = newHome();
    const app = await launch();
    const second = spawn(APP, [], { env: appEnvironment(home), stdio: 'ignore' });
    expect(await exitOf(second)).toBe(0);
    await waitFor(
      () => app.log().includes('another launch asked for the window'),
      10_000,
      'the raise',
    );
    expect(instancesIn(home)).toEqual([app.process.pid]);
    expect(app.log().match(/\] starting /g)).toHaveLength(1);
  });

  it('ends at once when the window closes during a sign-in, and the next launch signs in', async () => {
    home = newHome();
    clearKeyring();
    await control('POST', 'reset');
    await control('POST', 'login-as', { user_id: 'usr_1' });
    const idle = fakeBrowser({ ORBEKA_FAKE_BROWSER_IDLE: '1' });
    const app = await launch(idle.env);
    await pressSignIn(app);
    // The sign-in now waits for a browser that will never come back.
    await waitFor(() => idle.opened().length > 0, 10_000, 'the authorization address');
    await app.browser.disconnect();
    await closeWindow(app.process.pid!);
    // Without a bound, the wait for the browser would hold the process for minutes.
    await waitFor(() => app.process.exitCode !== null, 5000, 'the process to end');
    expect(app.process.exitCode).toBe(0);

    const next = await launch(fakeBrowser().env);
    await pressSignIn(next);
    await waitFor(() => pathOf(next) === '/dashboard', 30_000, 'the dashboard');
  });

  it('clears cookies but not local storage when signing out', async () => {
    home = newHome();
    clearKeyring();
    await control('POST', 'reset');
    await control('POST', 'login-as', { user_id: 'usr_1' });
    const app = await launch(fakeBrowser().env);
    await pressSignIn(app);
    await waitFor(() => pathOf(app) === '/dashboard', 30_000, 'the dashboard');
    const cdp = await app.page.createCDPSession();
    const cookies = async () =>
      ((await cdp.send('Network.getAllCookies')) as { cookies: { name: string }[] }).cookies;
    await cdp.send('Network.setCookie', { name: 'embed', value: 'jeton', url: PLATFORM_URL });
    await app.page.evaluate(() => localStorage.setItem('orbeka-e2e-device', 'caisse-1'));
    expect(await cookies()).not.toHaveLength(0);

    const signOut = await app.page.waitForSelector(
      'xpath/.//button[.//text()[normalize-space()="Déconnexion"]]',
    );
    await signOut!.click();
    await waitFor(() => pathOf(app) === '/login', 20_000, 'the login screen');
    await waitFor(async () => (await cookies()).length === 0, 10_000, 'no cookies');
    expect(await app.page.evaluate(() => localStorage.getItem('orbeka-e2e-device'))).toBe(
      'caisse-1',
    );
    // The HTTP cache goes before the next start opens the profile.
    await app.stop();
    const next = await launch();
    expect(next.log()).toContain('HTTP cache cleared after a sign-out');
    expect(existsSync(path.join(next.dataDir, 'clear-http-cache'))).toBe(false);
  });

  it('keeps a working UI and a quiet renderer after the main frame reloads', async () => {
    home = newHome();
    const app = await launch();
    await waitFor(() => app.log().includes('boot: UI mounted OK'), 15_000, 'the first boot');
    for (const navigate of [
      () => app.page.reload(),
      () => app.page.evaluate(() => (location.href = `${location.origin}/`)),
    ]) {
      await navigate();
      await app.page.waitForSelector('#root > *', { timeout: 20_000 });
      const call = await attachProbe(app.page);
      expect(await call('app|version')).toEqual({ ok: true, payload: VERSION });
    }
    await sleep(1000);
    const renderers = rendererPids(app.process.pid!);
    expect(renderers.length).toBeGreaterThan(0);
    const before = renderers.map(cpuTicks);
    await sleep(2000);
    const used = renderers.map((pid, i) => cpuTicks(pid) - before[i]);
    // 100 ticks are a second of one core: an idle UI uses a small part of that.
    expect(Math.max(...used)).toBeLessThan(60);
  });

  it('reloads the UI when its renderer dies', async () => {
    home = newHome();
    const app = await launch();
    await waitFor(() => app.log().includes('boot: UI mounted OK'), 15_000, 'the first boot');
    for (const pid of rendererPids(app.process.pid!)) process.kill(pid, 'SIGKILL');
    await waitFor(() => app.log().includes("the page's renderer ended"), 10_000, 'the log line');
    await waitFor(
      () => app.log().match(/boot: UI mounted OK/g)?.length === 2,
      20_000,
      'the UI to start again',
    );
  });

  it('hands window.open targets to the browser without loading them', async () => {
    home = newHome();
    let connections = 0;
    const server = net.createServer((socket) => {
      connections += 1;
      socket.destroy();
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    const { port } = server.address() as net.AddressInfo;
    try {
      const browser = fakeBrowser({ ORBEKA_FAKE_BROWSER_IDLE: '1' });
      const app = await launch(browser.env);
      const https = `https://127.0.0.1:${port}/aide`;
      // Opened from a timer and with the debugger gone: an attached debugger holds the new
      // window's creation until it is told to go on, which the application never sees.
      await app.page.evaluate((url) => {
        setTimeout(() => {
          window.open(url, '_blank');
          window.open('file:///etc/passwd', '_blank');
        }, 100);
      }, https);
      const targets = `http://${new URL(app.browser.wsEndpoint()).host}/json/list`;
      await app.browser.disconnect();
      await waitFor(() => browser.opened().length > 0, 10_000, 'the launcher');
      await sleep(500);
      expect(browser.opened()).toEqual([https]);
      expect(connections).toBe(0);
      const pages = ((await (await fetch(targets)).json()) as { type: string }[]).filter(
        (t) => t.type === 'page',
      );
      expect(pages).toHaveLength(1);
    } finally {
      server.close();
    }
  });
});
