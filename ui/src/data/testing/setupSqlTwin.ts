// The one set-up of the SQL twin for a suite: a fresh migrated database opened before each
// test (or once for a suite that only reads), the bridge installed on it, the local database
// loaded, and all of it closed afterwards. Kept apart from sqlTwin.ts, which must stay free of
// test-framework imports.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { installBridge, type Bridge } from '../../lib/bridge';
import { DESKTOP_DB_URL, LocalDatabase } from '../localDatabase';
import { createSqlTwin, type SqlTwin } from './sqlTwin';

export interface SetupSqlTwinOptions {
  // One database for the whole enclosing suite, for suites that seed once and only read.
  perSuite?: boolean;
  // What goes on the bridge instead of the twin's own, e.g. a wrapper that delays some calls.
  bridge?: (twin: SqlTwin) => Bridge;
}

export interface SqlTwinAccess {
  // The open twin of the running test, whichever suite opened it.
  twin: SqlTwin;
  // The loaded desktop database. A handle holds nothing but its key, so one handle serves
  // every test once the twin has loaded the database.
  db: LocalDatabase;
}

let open: SqlTwin | null = null;

function current(): SqlTwin {
  if (!open) throw new Error('setupSqlTwin: no twin is open here (only inside a test or a hook)');
  return open;
}

const access: SqlTwinAccess = {
  twin: {
    get bridge() {
      return current().bridge;
    },
    get db() {
      return current().db;
    },
    get path() {
      return current().path;
    },
    close() {
      current().close();
    },
  },
  db: new LocalDatabase(DESKTOP_DB_URL),
};

// For helpers at the top of a file whose suites each call setupSqlTwin.
export function sqlTwinAccess(): SqlTwinAccess {
  return access;
}

export function setupSqlTwin(options: SetupSqlTwinOptions = {}): SqlTwinAccess {
  let mine: SqlTwin | null = null;
  // The shared set-up uninstalls the bridge after every test, so a suite's twin goes back on
  // before each of its tests.
  const install = () => installBridge(options.bridge ? options.bridge(mine!) : mine!.bridge);
  const start = async () => {
    if (open) throw new Error('setupSqlTwin: a twin is already open; one per test');
    mine = createSqlTwin();
    open = mine;
    install();
    const loaded = await LocalDatabase.load(DESKTOP_DB_URL);
    if (loaded.key !== access.db.key) throw new Error(`setupSqlTwin: loaded ${loaded.key}`);
  };
  const stop = () => {
    installBridge(null);
    mine?.close();
    if (open === mine) open = null;
    mine = null;
  };
  if (options.perSuite) {
    beforeAll(start);
    beforeEach(install);
    afterAll(stop);
  } else {
    beforeEach(start);
    afterEach(stop);
  }
  return access;
}
