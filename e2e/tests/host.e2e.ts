import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachProbe, launchApp, waitFor, windowTitle, type RunningApp } from '../harness';
import { assetUrl, imageLoads } from '../driver';
import { PLATFORM_URL, VERSION } from '../paths';

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

describe('the packaged UI in the main window', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
    mkdirSync(path.join(app.mediaDir, 'ab'), { recursive: true });
    writeFileSync(path.join(app.mediaDir, 'ab', 'produit.png'), PNG);
    // An image decoder reads these bytes whatever the name says: only the host's refusal of
    // anything but the cache's image kinds keeps them out.
    writeFileSync(path.join(app.mediaDir, 'ab', 'produit.txt'), PNG);
    writeFileSync(
      path.join(app.mediaDir, 'ab', 'logo.svg'),
      '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>',
    );
    mkdirSync(app.configDir, { recursive: true });
    writeFileSync(path.join(app.configDir, 'secret.png'), PNG);
  });
  afterAll(() => app?.stop());

  it('renders and reports a mounted UI to the host log', async () => {
    await app.page.waitForSelector('#root > *');
    await waitFor(
      () => app.log().includes('[INFO][webview] boot: UI mounted OK'),
      10_000,
      'boot log',
    );
    // The page loads nothing its own policy refuses.
    expect(app.output()).not.toMatch(/Refused to|Content Security Policy/);
  });

  it('shows the product name in the window title', async () => {
    // The host's own title is the bare name: the version shows that the UI set it.
    const title = await waitFor(
      () => windowTitle(app.process.pid!) === `Orbeka Desktop ${VERSION}` && 'set',
      10_000,
      `the title "Orbeka Desktop ${VERSION}"`,
    );
    expect(title).toBe('set');
  });

  it('loads cached media through the asset scheme and nothing outside the media folder', async () => {
    const loads = (url: string) => imageLoads(app.page, url);
    expect(await loads(assetUrl(path.join(app.mediaDir, 'ab', 'produit.png')))).toBe(true);
    expect(await loads(assetUrl(path.join(app.mediaDir, 'ab', 'produit.txt')))).toBe(false);
    expect(await loads(assetUrl(path.join(app.mediaDir, 'ab', 'logo.svg')))).toBe(false);
    expect(await loads(assetUrl(path.join(app.configDir, 'secret.png')))).toBe(false);
    expect(
      await loads(
        assetUrl(
          path.join(
            app.mediaDir,
            '..',
            '..',
            '..',
            '..',
            '.config',
            'com.orbeka.desktop',
            'secret.png',
          ),
        ),
      ),
    ).toBe(false);
  });

  it('blocks scripts from another origin', async () => {
    const outcome = await app.page.evaluate(
      (src) =>
        new Promise<string>((resolve) => {
          document.addEventListener(
            'securitypolicyviolation',
            (e) => resolve(`blocked ${e.violatedDirective}`),
            { once: true },
          );
          const s = document.createElement('script');
          s.src = src;
          s.onload = () => resolve('ran');
          document.head.appendChild(s);
        }),
      `${PLATFORM_URL}/orbeka-probe.js`,
    );
    expect(outcome).toBe('blocked script-src-elem');
    // The control for "the UI meets no refusal": a refusal does reach the output read there.
    await waitFor(
      () => /Refused to load the script/.test(app.output()),
      5_000,
      'the refusal in the output',
    );
  });

  it('gives a framed platform page no way to the bridge or the media cache', async () => {
    await app.page.evaluate((src) => {
      const frame = document.createElement('iframe');
      frame.src = src;
      frame.id = 'probe-frame';
      document.body.appendChild(frame);
    }, `${PLATFORM_URL}/dashboard`);
    const frame = await waitFor(
      () => app.page.frames().find((f) => f.url().startsWith(PLATFORM_URL)),
      10_000,
      'the framed page',
    );
    await frame.waitForFunction(() => document.readyState === 'complete');
    const reach = await frame.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      let parentTransport = 'unreachable';
      try {
        parentTransport = typeof (window.parent as unknown as Record<string, unknown>).qt;
      } catch {
        parentTransport = 'unreachable';
      }
      return { qt: typeof w.qt, channel: typeof w.QWebChannel, parentTransport };
    });
    expect(reach).toEqual({
      qt: 'undefined',
      channel: 'undefined',
      parentTransport: 'unreachable',
    });
    // Nor to the media cache, which the application's own page reads without trouble.
    const image = assetUrl(path.join(app.mediaDir, 'ab', 'produit.png'));
    expect(await imageLoads(frame, image)).toBe(false);
    expect(await imageLoads(app.page, image)).toBe(true);
  });
});

describe('the bridge', () => {
  let app: RunningApp;
  let call: Awaited<ReturnType<typeof attachProbe>>;

  beforeAll(async () => {
    app = await launchApp();
    await app.page.waitForSelector('#root > *');
    call = await attachProbe(app.page);
  });
  afterAll(() => app?.stop());

  it('switches full screen through the allowed window calls', async () => {
    expect(await call('window|set_fullscreen', { value: true })).toEqual({
      ok: true,
      payload: null,
    });
    await waitFor(
      async () => (await call('window|is_fullscreen')).payload === true,
      5000,
      'full screen',
    );
    expect(await call('window|set_fullscreen', { value: false })).toEqual({
      ok: true,
      payload: null,
    });
  });

  it.each([
    [
      'window|set_size',
      { width: 10, height: 10 },
      'Appel refusé par la politique de sécurité : « window|set_size ».',
    ],
    ['auth_restore', {}, 'Argument manquant pour « auth_restore » : apiUrl.'],
    ['no_such_command', {}, 'Commande inconnue : « no_such_command ».'],
    [
      'auth_restore',
      { apiUrl: 'x', extra: JSON.parse('['.repeat(1000) + ']'.repeat(1000)) },
      'Arguments trop imbriqués pour « auth_restore » : 64 niveaux au plus.',
    ],
  ])('refuses %s with its own text', async (name, args, text) => {
    expect(await call(name, args)).toEqual({ ok: false, payload: text });
  });

  it('answers the application facility', async () => {
    expect(await call('app|version')).toEqual({ ok: true, payload: VERSION });
  });

  // The bridge answers only the packaged UI (the host's own tests show the refusal); the main
  // frame cannot be taken elsewhere in the first place, so the bridge stays with the UI.
  it('keeps the main frame on the packaged UI when a script sends it to the platform', async () => {
    await app.page.evaluate((url) => {
      location.href = url;
    }, `${PLATFORM_URL}/dashboard`);
    await new Promise((r) => setTimeout(r, 1000));
    expect(app.page.url().startsWith('orbeka://localhost')).toBe(true);
    expect(await call('app|version')).toEqual({ ok: true, payload: VERSION });
  });
});
