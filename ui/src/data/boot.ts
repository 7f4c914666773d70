import { hostLog } from '../lib/hostLog';
import { createDesktopDataLayer, type DataLayer } from './dataLayer';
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
  dataLayer: DataLayer | null;
  // The sentence telling the user that the local store was replaced at this start, if it was.
  notice: string | null;
}

async function readRecovery(): Promise<StoreRecovery | null> {
  try {
    return await storeRecovery(DESKTOP_DB_URL);
  } catch {
    return null;
  }
}

// Opens the database once at start (which applies pending migrations, or replaces a store the
// host could not use), makes sure it runs in WAL mode, drops development seed products and
// builds the repositories. A failure is logged and yields no data layer: the till and the sync
// engine open the database on their own.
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
    return { dataLayer: await createDesktopDataLayer(), notice };
  } catch (e) {
    const line = `${DATA_LAYER_FAILURE}: ${errorText(e)}`;
    console.error(line);
    void hostLog('error', line);
    return { dataLayer: null, notice };
  }
}
