import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  clearKeyring,
  attachProbe,
  instancesIn,
  launchApp,
  newHome,
  waitFor,
  type RunningApp,
} from '../harness';
import { APP, PLATFORM_URL, ROOT } from '../paths';

const RELEASES = process.env.ORBEKA_E2E_RELEASES_DIR ?? '';
const installerName = (version: string) => `orbeka-desktop-${version}.sh`;

interface Release {
  version?: string; // the version released (9.9.9 unless told)
  tamper?: boolean; // one byte of the installer changes after the release is made
  offered?: string; // the version latest.json is edited to announce afterwards
}

// A release made the way releases are made (scripts/release, signed with the development key)
// whose installer only leaves a note of the executable it was given, published into the folder
// the simulator serves as it is.
function publish(
  marker: string,
  scratch: string,
  { version = '9.9.9', tamper = false, offered = version }: Release,
) {
  const installer = path.join(scratch, installerName(version));
  writeFileSync(installer, `#!/bin/sh\nprintf '%s' "$1" > '${marker}'\n`);
  execFileSync(path.join(ROOT, 'scripts', 'dev-keys'), { stdio: 'ignore' });
  const keys = process.env.ORBEKA_DEV_KEYS_DIR ?? path.join(ROOT, 'build', 'dev-keys');
  execFileSync(
    path.join(ROOT, 'scripts', 'release'),
    [version, installer, '--out', RELEASES, '--base-url', `${PLATFORM_URL}/desktop`],
    { env: { ...process.env, ORBEKA_RELEASE_KEY_FILE: path.join(keys, 'k.key') }, stdio: 'pipe' },
  );
  if (tamper) {
    const published = path.join(RELEASES, installerName(version));
    const bytes = readFileSync(published);
    bytes[bytes.length - 2] ^= 1;
    writeFileSync(published, bytes);
  }
  if (offered !== version) {
    const feedFile = path.join(RELEASES, 'latest.json');
    const feed = JSON.parse(readFileSync(feedFile, 'utf8')) as { version: string };
    writeFileSync(feedFile, JSON.stringify({ ...feed, version: offered }));
  }
}

describe('installing an update offered by the feed', () => {
  let scratch: string;
  let home: string;
  let app: RunningApp | undefined;

  beforeAll(() => {
    if (!RELEASES) throw new Error('the suite set-up names no release folder');
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    for (const pid of instancesIn(home)) process.kill(pid, 'SIGTERM');
    await waitFor(() => instancesIn(home).length === 0, 10_000, 'the restarted instance to end');
    rmSync(home, { recursive: true, force: true });
    rmSync(scratch, { recursive: true, force: true });
  });
  afterAll(() => {
    // Other tests must see no update.
    for (const file of readdirSync(RELEASES)) rmSync(path.join(RELEASES, file), { force: true });
  });

  const setUp = () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-installer-'));
    home = newHome();
    clearKeyring();
    return path.join(scratch, 'installed');
  };

  it('asks first, installs a signed release and restarts only when asked', async () => {
    const marker = setUp();
    publish(marker, scratch, {});
    const button = (name: string) =>
      app!.page.waitForSelector(`xpath/.//*[@role="status"]//button[normalize-space()="${name}"]`, {
        timeout: 30_000,
      });
    const question = 'xpath/.//*[@role="status"][contains(., "Installer la mise à jour 9.9.9 ?")]';

    // Declined: nothing is installed, and the next start asks again.
    app = await launchApp({ home });
    await app.page.waitForSelector(question, { timeout: 30_000 });
    expect(existsSync(marker)).toBe(false);
    await (await button('Plus tard'))!.click();
    await app.page.waitForFunction(() => !document.querySelector('[role="status"]'));
    expect(existsSync(marker)).toBe(false);
    await app.stop();

    app = await launchApp({ home });
    const pid = app.process.pid!;
    await app.page.waitForSelector(question, { timeout: 30_000 });
    expect(existsSync(marker)).toBe(false);
    mkdirSync('/tmp/screens', { recursive: true });
    await app.page.screenshot({ path: '/tmp/screens/update-question.png' });
    await (await button('Installer'))!.click();

    const banner = await app.page.waitForFunction(
      () => {
        const box = Array.from(document.querySelectorAll('[role="status"]')).find((el) =>
          el.textContent?.includes('Mise à jour prête'),
        );
        return box?.textContent;
      },
      { timeout: 30_000 },
    );
    expect(await banner.jsonValue()).toContain("La version 9.9.9 vient d'être installée.");
    await app.page.screenshot({ path: '/tmp/screens/update-installed.png' });
    // The installer ran, given the application's own file.
    expect(readFileSync(marker, 'utf8')).toBe(realpathSync(APP));
    expect(app.process.exitCode).toBeNull();
    expect(instancesIn(home)).toEqual([pid]);

    const restart = await button('Redémarrer');
    const exited = new Promise((r) => app!.process.once('exit', r));
    // The page goes away while the click is still being reported.
    await Promise.all([exited, restart!.click().catch(() => undefined)]);
    await waitFor(
      () => instancesIn(home).some((other) => other !== pid),
      15_000,
      'the restarted application',
    );
  });

  it('refuses an installer changed after signing', async () => {
    const marker = setUp();
    publish(marker, scratch, { tamper: true });
    app = await launchApp({ home });
    const call = await attachProbe(app.page);
    const check = await call('updater|check');
    expect(check).toMatchObject({ ok: true, payload: { version: '9.9.9' } });
    const id = (check.payload as { id: number }).id;
    const install = await call('updater|download_and_install', { id });
    expect(install.ok).toBe(false);
    expect(String(install.payload)).toContain('signature');
    expect(existsSync(marker)).toBe(false);
  });

  it('refuses a feed whose version is not the signed one, and offers no downgrade', async () => {
    const marker = setUp();
    publish(marker, scratch, { version: '0.0.9', offered: '9.9.9' });
    app = await launchApp({ home });
    const call = await attachProbe(app.page);
    const forged = await call('updater|check');
    expect(forged).toEqual({
      ok: false,
      payload: 'the release signature is for version 0.0.9, not for the offered version 9.9.9',
    });

    publish(marker, scratch, { version: '0.0.9' });
    expect(await call('updater|check')).toEqual({ ok: true, payload: null });
    expect(existsSync(marker)).toBe(false);
    // The UI says nothing of a failed update; the log does.
    await waitFor(
      () => app!.log().includes('update check failed: the release signature is for version 0.0.9'),
      10_000,
      'the refusal in the log',
    );
  });
});
