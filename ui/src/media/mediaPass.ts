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

// How often a pass that has nothing else to do still looks for cached files gone from disk:
// that look alone stats every cached file, most of a second at 100,000 images.
export const MISSING_FILES_EVERY_MS = 10 * 60_000;

// The pass the application runs after every sync, on the store the sync uses. Its queries read
// every product and every cached image; so once a pass has found nothing to fetch, the passes
// that follow do nothing until the caller says the image columns may have changed (a pull that
// brought products, another store), except a look for cached files gone from disk every
// MISSING_FILES_EVERY_MS, which makes a whole pass when one is gone.
export function createProductMediaPass(
  apiUrl: string,
  now: () => number = Date.now,
): (db: LocalDatabase, catalogueChanged?: boolean) => Promise<boolean> {
  let store: LocalDatabase | null = null;
  let inStep = false;
  let lookedAt = 0;
  // Counts the changes announced, so that a pass does not call the cache in step when a change
  // came while it ran.
  let changes = 0;
  const pass = createSerialPass(async () => {
    if (!store) return false;
    const started = now();
    if (inStep && started - lookedAt < MISSING_FILES_EVERY_MS) return false;
    const seen = changes;
    const fetched = await syncProductMedia(store, { apiUrl }, { inStep });
    lookedAt = started;
    inStep = !fetched && seen === changes;
    return fetched;
  });
  return (db, catalogueChanged = true) => {
    if (db !== store || catalogueChanged) {
      changes += 1;
      inStep = false;
    }
    store = db;
    return pass();
  };
}
