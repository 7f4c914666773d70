import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { pathname, signIn } from '../driver';
import { control, freshPlatform } from '../platform';

// The scripted browser first on PATH, as the system launcher would find it.
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };

// What the keyring holds for the application. secret-tool exits 1 with nothing on stderr when
// it finds nothing; any other failure (no keyring, no bus) fails the test instead of reading as
// "no entries".
function keyringEntries(): string {
  try {
    return execFileSync('secret-tool', ['search', '--all', 'service', 'com.orbeka.desktop'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (e) {
    const failure = e as { status?: number; stderr?: string; stdout?: string };
    if (failure.status === 1 && !failure.stderr?.trim()) return failure.stdout ?? '';
    throw new Error(`secret-tool failed: ${failure.stderr || String(e)}`);
  }
}

describe('signing in through the browser and the loopback callback', () => {
  const home = newHome();
  let app: RunningApp | undefined;

  beforeAll(() => freshPlatform('usr_1'));
  afterAll(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('starts on the login screen, signs in and keeps the session in the keyring', async () => {
    app = await launchApp({ home, env });
    await waitFor(() => pathname(app!) === '/login', 20_000, 'the login screen');
    await signIn(app);
    expect(keyringEntries()).toContain('oauth_session');
  });

  it('shows the platform dashboard in the frame and syncs the company', async () => {
    const frame = await waitFor(
      () => app!.page.frames().find((f) => f.url().includes('/dashboard') && f.url().includes('shell=embedded')),
      20_000,
      'the back-office frame',
    );
    expect(new URL(frame.url()).searchParams.get('company_id')).toBe('cmp_1');
    const badge = await app!.page.waitForFunction(
      () => /À jour · \d\d:\d\d/.exec(document.body.innerText)?.[0],
      { timeout: 30_000 },
    );
    expect(await badge.jsonValue()).toMatch(/^À jour · \d\d:\d\d$/);
    // Neither the layout nor the framed platform page met a refusal of the policy.
    expect(app!.output()).not.toMatch(/Refused to|Content Security Policy/);
  });

  it('keeps one frame across the till and back', async () => {
    const page = app!.page;
    const frameSrc = () => page.evaluate(() => document.querySelector('iframe')?.getAttribute('src'));
    const src = await frameSrc();
    await page.evaluate(() => ((document.querySelector('iframe') as any).__kept = true));
    const open = async (label: string) => {
      const link = await page.waitForSelector(`xpath/.//a[.//text()[normalize-space()="${label}"]]`);
      await link!.click();
    };
    await open('Commandes');
    await waitFor(() => pathname(app!) === '/orders', 5000, '/orders');
    await open('Point de vente');
    await waitFor(() => pathname(app!) === '/pos', 5000, '/pos');
    await page.evaluate(() => history.back());
    await waitFor(() => pathname(app!) === '/orders', 5000, 'back on /orders');
    await page.waitForFunction(
      () => document.querySelector('h1')?.textContent?.length,
      { timeout: 10_000 },
    );
    // The same frame element, at the address it was first given: pages change by message.
    expect(await page.evaluate(() => (document.querySelector('iframe') as any)?.__kept)).toBe(true);
    expect(await frameSrc()).toBe(src);
  });

  it('moves the frame by message and takes the header from the page', async () => {
    const page = app!.page;
    const link = await page.waitForSelector('xpath/.//a[.//text()[normalize-space()="Clients"]]');
    await link!.click();
    const frame = await waitFor(
      () => page.frames().find((f) => new URL(f.url()).pathname === '/customers'),
      10_000,
      'the framed customers page',
    );
    expect(frame).toBeTruthy();
    // The subtitle exists only in the platform page's own message.
    await page.waitForFunction(() => document.body.innerText.includes('12 clients'), {
      timeout: 10_000,
    });
  });

  it('restores the session at the next start', async () => {
    await app!.stop();
    app = await launchApp({ home, env });
    await waitFor(() => pathname(app!) === '/dashboard', 30_000, 'the restored dashboard');
  });

  it('sends the next start to the login screen once the platform revokes the token', async () => {
    await app!.stop();
    await control('POST', 'revoke-tokens', { kind: 'all' });
    app = await launchApp({ home, env });
    await waitFor(() => pathname(app!) === '/login', 30_000, 'the login screen');
    expect(keyringEntries()).not.toContain('oauth_session');
  });

  it('signs out back to the login screen', async () => {
    await signIn(app!);
    const menu = await app!.page.waitForSelector('xpath/.//button[.//text()[normalize-space()="Déconnexion"]]');
    await menu!.click();
    await waitFor(() => pathname(app!) === '/login', 20_000, 'the login screen');
    expect(keyringEntries()).not.toContain('oauth_session');
  });
});
