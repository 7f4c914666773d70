import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdtempSync,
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
const INSTALLER = 'orbeka-desktop-9.9.9.sh';

// Signs as release `version` with the development key and returns the feed's `signature` value.
function sign(file: string, version: string): string {
  return execFileSync(path.join(ROOT, 'scripts', 'dev-keys'), ['sign', file, version], {
    encoding: 'utf8',
  }).trim();
}

interface Release {
  tamper?: boolean; // the installer changes after signing
  offered?: string; // the version the feed announces
  signedAs?: string; // the version the signature names
}

// A feed offering a release (9.9.9 unless told) whose installer only leaves a note of the
// executable it was given.
function publish(
  marker: string,
  { tamper = false, offered = '9.9.9', signedAs = offered }: Release,
) {
  const installer = path.join(RELEASES, INSTALLER);
  writeFileSync(installer, `#!/bin/sh\nprintf '%s' "$1" > '${marker}'\n`);
  const signature = sign(installer, signedAs);
  if (tamper) writeFileSync(installer, `#!/bin/sh\nprintf 'tampered' > '${marker}'\n`);
  const feed = {
    version: offered,
    notes: 'Corrections et améliorations.',
    pub_date: new Date().toISOString(),
    platforms: {
      'linux-x86_64': { url: `${PLATFORM_URL}/desktop/${INSTALLER}`, signature },
    },
  };
  writeFileSync(path.join(RELEASES, 'latest.json'), JSON.stringify(feed));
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
    rmSync(path.join(RELEASES, 'latest.json'), { force: true });
    rmSync(path.join(RELEASES, INSTALLER), { force: true });
    rmSync(path.join(RELEASES, `${INSTALLER}.minisig`), { force: true });
  });

  const setUp = () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-installer-'));
    home = newHome();
    clearKeyring();
    return path.join(scratch, 'installed');
  };

  it('installs a signed release, offers a restart and restarts only when asked', async () => {
    const marker = setUp();
    publish(marker, {});
    app = await launchApp({ home });
    const pid = app.process.pid!;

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
    // The installer ran, given the application's own file.
    expect(readFileSync(marker, 'utf8')).toBe(realpathSync(APP));
    expect(app.process.exitCode).toBeNull();
    expect(instancesIn(home)).toEqual([pid]);

    const restart = await app.page.waitForSelector(
      'xpath/.//*[@role="status"]//button[normalize-space()="Redémarrer"]',
    );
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
    publish(marker, { tamper: true });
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
    publish(marker, { offered: '9.9.9', signedAs: '0.0.9' });
    app = await launchApp({ home });
    const call = await attachProbe(app.page);
    const forged = await call('updater|check');
    expect(forged).toEqual({
      ok: false,
      payload: 'the release signature is for version 0.0.9, not for the offered version 9.9.9',
    });

    publish(marker, { offered: '0.0.9' });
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
