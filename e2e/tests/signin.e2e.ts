import { existsSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  attachProbe,
  clearKeyring,
  launchApp,
  newHome,
  waitFor,
  type RunningApp,
} from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';
import { pressSignIn } from '../driver';

const LOOPBACK_PORT = 8462;

// Whether this machine has an IPv6 loopback to listen on.
function hasIpv6Loopback(): Promise<boolean> {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(0, '::1', () => server.close(() => resolve(true)));
  });
}

// Any web page open in the user's browser can send requests to the loopback port while a
// sign-in waits; none of them may end it. Here the test itself plays the browser: the launcher
// only writes down the authorization address.
describe('the loopback callback', () => {
  const home = newHome();
  const urlFile = path.join(home, 'browser-urls');
  const recordingBrowser = {
    PATH: `${path.join(FAKE_BROWSER_DIR, 'recording')}:${process.env.PATH}`,
    ORBEKA_BROWSER_URL_FILE: urlFile,
  };
  let app: RunningApp | undefined;

  beforeAll(() => freshPlatform('usr_1'));
  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  const statusOf = async (url: string) => {
    try {
      return (await fetch(url, { redirect: 'manual' })).status;
    } catch {
      return 0; // nothing listening
    }
  };

  it('refuses callbacks without this sign-in’s state and completes with the right one', async () => {
    app = await launchApp({ home, env: recordingBrowser });
    const page = app.page;
    await waitFor(() => new URL(page.url()).pathname === '/login', 20_000, 'the login screen');
    await pressSignIn({ page });
    const authorizationUrl = await waitFor(
      () => existsSync(urlFile) && readFileSync(urlFile, 'utf8').trim(),
      20_000,
      'the browser launch',
    );
    expect(new URL(authorizationUrl).protocol).toBe('http:');

    const v4 = `http://127.0.0.1:${LOOPBACK_PORT}`;
    for (const forged of [
      '/callback?error=access_denied&state=forged',
      '/callback?error=access_denied',
      '/callback?code=stolen&state=forged',
      '/callback?code=stolen',
    ]) {
      expect(await statusOf(v4 + forged), forged).toBe(400);
    }
    // The redirect names "localhost"; a browser may go to either loopback address.
    if (await hasIpv6Loopback()) {
      expect(await statusOf(`http://[::1]:${LOOPBACK_PORT}/favicon.ico`)).toBe(404);
    }

    // Still waiting, with no message put on screen by the forged callbacks.
    expect(new URL(page.url()).pathname).toBe('/login');
    expect(await page.evaluate(() => document.body.innerText)).not.toMatch(
      /Autorisation refusée|state/,
    );

    // Now the platform's own redirect, as the browser follows it.
    const authorize = await fetch(authorizationUrl, { redirect: 'manual' });
    expect(authorize.status).toBe(302);
    const callback = await fetch(authorize.headers.get('location')!);
    expect(callback.status).toBe(200);
    expect(await callback.text()).toContain('Connexion réussie');
    await waitFor(() => new URL(page.url()).pathname === '/dashboard', 30_000, 'the dashboard');

    // The server is gone with the sign-in: the port is free again.
    expect(await statusOf(`${v4}/favicon.ico`)).toBe(0);
  });

  it('ends the process at once when the application quits during the wait', async () => {
    await app?.stop();
    clearKeyring();
    rmSync(urlFile, { force: true });
    app = await launchApp({ home, env: recordingBrowser });
    const page = app.page;
    await waitFor(() => new URL(page.url()).pathname === '/login', 20_000, 'the login screen');
    await pressSignIn({ page });
    await waitFor(() => existsSync(urlFile), 20_000, 'the browser launch');
    const call = await attachProbe(page);
    // Only the build's own platform is served, whatever a page asks for.
    expect(await call('auth_restore', { apiUrl: 'http://127.0.0.1:1' })).toEqual({
      ok: false,
      payload: 'Adresse de plateforme refusée: http://127.0.0.1:1',
    });

    const child = app.process;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    void call('process|exit', { code: 0 }).catch(() => undefined);
    // The wait would otherwise hold the process for five minutes.
    await waitFor(
      () => child.exitCode !== null || child.signalCode !== null,
      15_000,
      'the process to end',
    );
    await exited;
    expect(await statusOf(`http://127.0.0.1:${LOOPBACK_PORT}/favicon.ico`)).toBe(0);

    // The next start can sign in on the same port.
    app = await launchApp({ home, env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    await waitFor(() => new URL(app!.page.url()).pathname === '/login', 20_000, 'the login screen');
    await pressSignIn(app);
    await waitFor(
      () => new URL(app!.page.url()).pathname === '/dashboard',
      30_000,
      'the dashboard',
    );
  });
});
