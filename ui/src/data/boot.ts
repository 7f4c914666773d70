import { hostLog } from '../lib/hostLog';
import {
  BUSY_TIMEOUT_PRAGMA,
  DESKTOP_DB_URL,
  LocalDatabase,
  storeRecovery,
  type StoreRecovery,
} from './localDatabase';
import { errorText } from '../lib/bridge';

export const DATA_LAYER_FAILURE = '[data] failed to initialize the data layer';

export interface BootResult {
  // The one handle every module uses; null when the store could not be opened.
  db: LocalDatabase | null;
  // The sentence telling the user that the local store was replaced at this start, if it was.
  notice: string | null;
  // Why the store could not be opened, as the host said it; null when it was.
  failure: string | null;
}

async function readRecovery(): Promise<StoreRecovery | null> {
  try {
    return await storeRecovery(DESKTOP_DB_URL);
  } catch {
    return null;
  }
}

// Opens the database, the one time anything opens it (which applies pending migrations, or
// replaces a store the host could not use), makes sure it runs in WAL mode with the busy timeout
// and drops development seed products. A failure is logged and yields no handle: the till says
// why, and no sync runs.
export async function initializeDataLayer(): Promise<BootResult> {
  let notice: string | null = null;
  try {
    const db = await LocalDatabase.load(DESKTOP_DB_URL);
    const recovery = await readRecovery();
    if (recovery) {
      notice = recovery.message;
      void hostLog(
        'warn',
        `[data] the local store was replaced (${recovery.reason}); the old file is ${recovery.movedTo}`,
      );
    }
    await db.execute('PRAGMA journal_mode=WAL;');
    await db.execute(BUSY_TIMEOUT_PRAGMA);
    await db.execute("DELETE FROM products WHERE id LIKE 'seed:%'");
    return { db, notice, failure: null };
  } catch (e) {
    const failure = errorText(e);
    const line = `${DATA_LAYER_FAILURE}: ${failure}`;
    console.error(line);
    void hostLog('error', line);
    return { db: null, notice, failure };
  }
}
