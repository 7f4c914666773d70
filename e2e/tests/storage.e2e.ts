import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachProbe, launchApp, waitFor, type RunningApp } from '../harness';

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
    expect(sqlite(file, 'SELECT max(version) FROM _migrations;')).toBe('18');
  });

  it('hands SQLite’s own message to the UI', async () => {
    const call = await attachProbe(app.page);
    expect(
      await call('sql|select', { db: 'sqlite:orbeka.db', query: 'SELECT * FROM nope', values: [] }),
    ).toEqual({ ok: false, payload: 'no such table: nope' });
  });
});
