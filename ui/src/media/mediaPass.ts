import type { LocalDatabase } from '../data';
import { errorText } from '../lib/bridge';
import { syncProductMedia } from './productMedia';

// Runs the product media pass one at a time: a pass asked for while one runs starts once
// after it, however many were asked for meanwhile, so two passes never write the same image.
// A failed pass is logged, answers false and leaves nothing behind: the next one starts from
// the table again. The answer says whether the pass had images to fetch.
export function createSerialPass(
  run: () => Promise<boolean>,
  log: (message: string) => void = (m) => console.error(m),
): () => Promise<boolean> {
  let current: Promise<boolean> | null = null;
  let waiting: Promise<boolean> | null = null;

  const request = (): Promise<boolean> => {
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
      .catch((e: unknown) => {
        log(`[media] product media pass failed: ${errorText(e)}`);
        return false;
      })
      .finally(() => {
        current = null;
      });
    return current;
  };
  return request;
}

// The pass the application runs after every sync, on the store the sync uses.
export function createProductMediaPass(apiUrl: string): (db: LocalDatabase) => Promise<boolean> {
  let store: LocalDatabase | null = null;
  const pass = createSerialPass(async () => (store ? syncProductMedia(store, { apiUrl }) : false));
  return (db) => {
    store = db;
    return pass();
  };
}
