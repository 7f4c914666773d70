import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appFolders, attachProbe, launchApp, newHome, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR, ROOT } from '../paths';
import { control } from '../platform';
import {
  currentShop,
  gridFilled,
  localSql,
  openTill,
  pay,
  pressSignIn,
  saleMessage,
  scan,
  waitForBadge,
} from '../driver';

// The newest migration shipped in the repository: what a fresh store ends at.
const lastMigration = () =>
  Math.max(
    ...readdirSync(path.join(ROOT, 'migrations'))
      .filter((f) => /^\d{4}_.*\.sql$/.test(f))
      .map((f) => Number(f.slice(0, 4))),
  );

const sqlite = (file: string, sql: string) =>
  execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();

describe('the local database through the real bridge', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
    await app.page.waitForSelector('#root > *');
  });
  afterAll(() => app?.stop());

  it('is opened at boot in the configuration folder, in WAL mode, at the last migration', async () => {
    const file = path.join(app.configDir, 'orbeka.db');
    await waitFor(() => existsSync(`${file}-wal`), 15_000, 'the database');
    expect(sqlite(file, 'PRAGMA journal_mode;')).toBe('wal');
    // The WAL file appears with the first migration's commit; the others follow one by one.
    const last = String(lastMigration());
    await waitFor(
      () => sqlite(file, 'SELECT max(version) FROM _migrations;') === last,
      15_000,
      `migration ${last}`,
    );
  });

  it('hands SQLite’s own message to the UI', async () => {
    const call = await attachProbe(app.page);
    expect(
      await call('sql|select', { db: 'sqlite:orbeka.db', query: 'SELECT * FROM nope', values: [] }),
    ).toEqual({ ok: false, payload: 'no such table: nope' });
  });
});

describe('a local database that cannot be read', () => {
  let app: RunningApp | undefined;
  let home = '';
  afterAll(async () => {
    await app?.stop();
    // launchApp removes only the homes it makes itself.
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it('is kept beside a new store, which is pulled again, and the user is told where', async () => {
    await control('POST', 'reset');
    home = newHome();
    const { configDir } = appFolders(home);
    mkdirSync(configDir, { recursive: true });
    const damaged = Buffer.from('Ce fichier a été abîmé par une coupure de courant.\n'.repeat(100));
    writeFileSync(path.join(configDir, 'orbeka.db'), damaged);

    app = await launchApp({ home, env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });

    const alert = await app.page.waitForSelector('[role="alert"]', { timeout: 20_000 });
    const text = await alert!.evaluate((el) => el.textContent ?? '');
    const kept = readdirSync(configDir).filter((f) => /^orbeka-damaged-\d{8}-\d{6}\.db$/.test(f));
    expect(kept).toHaveLength(1);
    expect(text).toContain(
      `La base locale était illisible ; elle a été mise de côté dans « ${path.join(configDir, kept[0])} » et une nouvelle base a été créée`,
    );
    expect(readFileSync(path.join(configDir, kept[0]))).toEqual(damaged);
    expect(app.log()).toContain('moving it aside and starting a new one');

    // The new store fills from the platform at the first sync.
    await control('POST', 'login-as', { user_id: 'usr_1' });
    const pathname = () => new URL(app!.page.url()).pathname;
    await waitFor(() => pathname() === '/login', 20_000, 'the login screen');
    await pressSignIn(app);
    await waitFor(() => pathname() === '/dashboard', 30_000, 'the dashboard');
    const file = path.join(configDir, 'orbeka.db');
    const products = () => Number(sqlite(file, 'SELECT count(*) FROM products WHERE _deleted = 0'));
    try {
      await waitFor(() => products() > 0, 40_000, 'the new store to be pulled');
    } catch (e) {
      throw new Error(`${(e as Error).message}; log:\n${app.log()}\n${app.output()}`);
    }
    expect(sqlite(file, 'PRAGMA integrity_check;')).toBe('ok');
  });

  // The counters went with the lost file: the till must not number its sales from 1 again
  // under the code it used before.
  it('never hands out a sale’s reference again once the store is lost', async () => {
    const sell = async () => {
      await waitForBadge(app!, /^À jour/, 60_000);
      const plainLine = () =>
        localSql(
          app!,
          'SELECT v.barcode, v.price FROM product_variants v JOIN products p ON p.id = v.product_id ' +
            'WHERE v.barcode IS NOT NULL AND v._deleted = 0 AND p._deleted = 0 AND p.is_active = 1 ' +
            'AND v.follow_stock = 0 AND v.price > 0 ' +
            "AND coalesce(p.menus, '') IN ('', '[]') AND coalesce(p.type, '') != 'services' " +
            'ORDER BY v.id LIMIT 1',
        );
      const [barcode, price] = (await waitFor(plainLine, 40_000, 'a product to sell')).split('|');
      await openTill(app!);
      await waitFor(async () => (await currentShop(app!)) !== '', 20_000, 'a shop');
      await waitFor(() => gridFilled(app!), 30_000, 'the grid');
      await scan(app!, barcode);
      await app!.page.waitForSelector('button[aria-label^="Augmenter "]', { timeout: 15_000 });
      await pay(app!, [{ account: 'Caisse Akwa', amount: price }]);
      return saleMessage(app!, /#POS_[A-Z2-9]{4}_\d+/);
    };
    const first = await sell();
    await app!.stop();

    const { configDir } = appFolders(home);
    const file = path.join(configDir, 'orbeka.db');
    for (const piece of ['-wal', '-shm']) rmSync(`${file}${piece}`, { force: true });
    writeFileSync(file, 'Écrasé par un autre programme.\n'.repeat(100));
    app = await launchApp({ home, env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}` } });
    await app.page.waitForSelector('[role="alert"]', { timeout: 20_000 });
    const pathname = () => new URL(app!.page.url()).pathname;
    await waitFor(() => pathname() === '/dashboard', 30_000, 'the restored session');

    const second = await sell();
    expect(second.split('_')[1]).not.toBe(first.split('_')[1]);
    expect(sqlite(file, 'SELECT length(code) FROM _device')).toBe('4');
  });
});
