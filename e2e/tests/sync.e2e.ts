import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { control } from '../platform';

// The scripted browser first on PATH, as the system launcher would find it.
const env = { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` };

const ENTITIES = [
  'companies',
  'users',
  'shops',
  'treasury_accounts',
  'taxes',
  'discounts',
  'collections',
  'products',
  'customers',
  'orders',
];

const pathname = (app: RunningApp) => new URL(app.page.url()).pathname;

function sql(app: RunningApp, query: string): string {
  return execFileSync('sqlite3', [path.join(app.configDir, 'orbeka.db'), query], {
    encoding: 'utf8',
  }).trim();
}

function localCounts(app: RunningApp): Record<string, number> {
  return Object.fromEntries(
    ENTITIES.map((e) => [e, Number(sql(app, `SELECT count(*) FROM ${e} WHERE _deleted = 0`))]),
  );
}

async function platformCounts(company: string): Promise<Record<string, number>> {
  return (await control('GET', 'counts'))[company].entities;
}

// The badge's label: its text without the button's.
function badge(app: RunningApp): Promise<string> {
  return app.page.evaluate(() => {
    const el = document.querySelector('[data-testid="sync-status"]');
    return el?.querySelector('span:not([aria-hidden])')?.textContent ?? '';
  });
}

async function waitForBadge(app: RunningApp, label: RegExp, timeoutMs = 20_000): Promise<string> {
  let last = '';
  try {
    return await waitFor(
      async () => {
        last = await badge(app);
        return label.test(last) && last;
      },
      timeoutMs,
      `the badge to read ${label}`,
    );
  } catch (e) {
    throw new Error(`${(e as Error).message} (it reads "${last}")`);
  }
}

async function pressSync(app: RunningApp) {
  const button = await app.page.waitForSelector(
    'xpath/.//*[@data-testid="sync-status"]//button[normalize-space()="Synchroniser"]',
  );
  await button!.click();
}

async function signIn(app: RunningApp, userId: string) {
  await control('POST', 'login-as', { user_id: userId });
  await waitFor(() => pathname(app) === '/login', 20_000, 'the login screen');
  const button = await app.page.waitForSelector(
    'xpath/.//button[contains(., "Se connecter avec Orbeka")]',
  );
  await button!.click();
  await waitFor(() => pathname(app) === '/dashboard', 30_000, 'the dashboard');
}

async function signOut(app: RunningApp) {
  const button = await app.page.waitForSelector(
    'xpath/.//button[.//text()[normalize-space()="Déconnexion"]]',
  );
  await button!.click();
  await waitFor(() => pathname(app) === '/login', 20_000, 'the login screen');
}

// A tick already running when the platform changes ends as it began: press again if so.
async function syncUntil(app: RunningApp, label: RegExp, reached: () => boolean = () => true) {
  for (let attempt = 1; ; attempt++) {
    await pressSync(app);
    try {
      return await waitFor(
        async () => label.test(await badge(app)) && reached(),
        5_000,
        `the badge to read ${label}`,
      );
    } catch (e) {
      if (attempt === 3)
        throw new Error(`${(e as Error).message} (it reads "${await badge(app)}")`);
    }
  }
}

const UP_TO_DATE = /^À jour · \d\d:\d\d$/;

describe('syncing the signed-in company with the platform', () => {
  let app: RunningApp;

  beforeAll(async () => {
    await control('POST', 'reset');
    await control('DELETE', 'faults');
    app = await launchApp({ env });
    await signIn(app, 'usr_1');
  });
  afterAll(async () => {
    await control('DELETE', 'faults').catch(() => undefined);
    await app?.stop();
  });

  it('fills every table on the first sync and says when', async () => {
    const label = await waitForBadge(app, UP_TO_DATE, 30_000);
    expect(localCounts(app)).toEqual(await platformCounts('cmp_1'));
    const time = (ms: number) =>
      new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' }).format(ms);
    expect([time(Date.now()), time(Date.now() - 60_000)]).toContain(
      label.slice('À jour · '.length),
    );
  });

  it('brings a change made on the platform when the sync button is pressed', async () => {
    const first = 'FROM products WHERE _deleted = 0 ORDER BY id LIMIT 1';
    const id = sql(app, `SELECT id ${first}`);
    const title = `Renommé ${Date.now()}`;
    await control('POST', 'mutate', {
      company_id: 'cmp_1',
      entity: 'products',
      op: 'update',
      id,
      set: { title },
    });
    await syncUntil(app, UP_TO_DATE, () => sql(app, `SELECT title ${first}`) === title);
  });

  it.each([
    ['a dropped connection', { drop: true }, 'Hors ligne'],
    ['a server error', { status: 500 }, 'Erreur de synchronisation'],
  ])('reports %s on the sync path, then recovers', async (_name, fault, label) => {
    await control('POST', 'faults', { path: '/oauth/connect/sync/*', count: 1000, ...fault });
    await syncUntil(app, new RegExp(`^${label}$`));
    await control('DELETE', 'faults');
    await pressSync(app);
    await waitForBadge(app, UP_TO_DATE);
  });

  it('asks to sign in again once the platform revokes the token', async () => {
    await control('POST', 'revoke-tokens', { kind: 'access', user_id: 'usr_1' });
    await syncUntil(app, /^Reconnexion requise$/);
  });

  it("wipes the first company's rows when another company signs in", async () => {
    expect(Number(sql(app, 'SELECT count(*) FROM products'))).toBeGreaterThan(0);
    await signOut(app);
    await signIn(app, 'usr_5');
    await waitForBadge(app, UP_TO_DATE, 30_000);
    const counts = localCounts(app);
    expect(counts).toEqual(await platformCounts('cmp_2'));
    // Deleted-flagged leftovers would not show in the counts above.
    expect(Number(sql(app, 'SELECT count(*) FROM products'))).toBe(counts.products);
  });
});
