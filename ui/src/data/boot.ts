import { hostLog } from '../lib/hostLog';
import { createDesktopDataLayer, type DataLayer } from './dataLayer';
import { BUSY_TIMEOUT_PRAGMA, DESKTOP_DB_URL, LocalDatabase } from './localDatabase';

export const DATA_LAYER_FAILURE = '[data] failed to initialize the data layer';

function describe(e: unknown): string {
  return typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
}

// Opens the database once at start (which applies pending migrations), makes sure it runs in
// WAL mode, drops development seed products and builds the repositories. A failure is logged
// and yields null: the till and the sync engine open the database on their own.
export async function initializeDataLayer(): Promise<DataLayer | null> {
  try {
    const db = await LocalDatabase.load(DESKTOP_DB_URL);
    await db.execute('PRAGMA journal_mode=WAL;');
    await db.execute(BUSY_TIMEOUT_PRAGMA);
    await db.execute("DELETE FROM products WHERE id LIKE 'seed:%'");
    return await createDesktopDataLayer();
  } catch (e) {
    const line = `${DATA_LAYER_FAILURE}: ${describe(e)}`;
    console.error(line);
    void hostLog('error', line);
    return null;
  }
}
