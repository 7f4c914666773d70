import { openDesktopDatabase, type LocalDatabase } from '../data';
import { errorText } from '../lib/bridge';
import { syncProductMedia } from './productMedia';

// Runs the product media pass one at a time: a pass asked for while one runs starts once
// after it, however many were asked for meanwhile, so two passes never write the same image.
// A failed pass is logged and leaves nothing behind: the next one starts from the table again.
export function createSerialPass(
  run: () => Promise<void>,
  log: (message: string) => void = (m) => console.error(m),
): () => Promise<void> {
  let current: Promise<void> | null = null;
  let waiting: Promise<void> | null = null;

  const request = (): Promise<void> => {
    if (waiting) return waiting;
    if (current) {
      waiting = current.then(() => {
        waiting = null;
        return request();
      });
      return waiting;
    }
    current = Promise.resolve()
      .then(run)
      .catch((e: unknown) => log(`[media] product media pass failed: ${errorText(e)}`))
      .finally(() => {
        current = null;
      });
    return current;
  };
  return request;
}

// The pass the application runs after every sync. The database is opened for each pass, so
// that a failure to open it is tried again next time rather than kept.
export function createProductMediaPass(
  apiUrl: string,
  openDatabase: () => Promise<LocalDatabase> = openDesktopDatabase,
): () => Promise<void> {
  return createSerialPass(async () => syncProductMedia(await openDatabase(), { apiUrl }));
}
