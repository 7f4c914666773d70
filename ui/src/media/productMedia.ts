import type { LocalDatabase } from '../data';
import { errorText, invoke } from '../lib/bridge';

export const MISSING_FILE = 'Fichier local absent';

const WORKERS = 4;

export interface MediaJob {
  source_url: string;
  fallback_url: string | null;
  remote_version: string | null;
}

export interface MediaPassContext {
  // The platform API base, against which relative image URLs are resolved.
  apiUrl: string;
  now?: () => number;
}

// The image URLs that some live product or variant still shows.
const CURRENT_URLS = `
  SELECT image_url AS url FROM products
    WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
  UNION
  SELECT image_url FROM product_variants
    WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''`;

// One job per URL, with the greatest fallback and version among all the rows that show it: a
// product and a variant with the same URL and different versions would otherwise each make the
// other's version stale, and the URL would be fetched again in every pass.
const JOBS_SQL = `
  WITH wanted AS (
    SELECT image_url AS url, MAX(image_fallback_url) AS fallback_url,
           MAX(image_version) AS remote_version
    FROM (
      SELECT image_url, image_fallback_url, image_version FROM products
        WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
      UNION ALL
      SELECT image_url, image_fallback_url, image_version FROM product_variants
        WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
    )
    GROUP BY image_url
  )
  SELECT w.url AS source_url, w.fallback_url, w.remote_version
  FROM wanted w LEFT JOIN media_cache m ON m.source_url = w.url
  WHERE m.source_url IS NULL OR m.status <> 'ready'
     OR IFNULL(m.remote_version, '') <> IFNULL(w.remote_version, '')
  ORDER BY w.url`;

// Two URLs share a file when both fell back to the same URL: a file still used by a current
// URL's row stays.
const STALE_PATHS_SQL = `
  SELECT DISTINCT local_path FROM media_cache
  WHERE source_url NOT IN (${CURRENT_URLS})
    AND local_path IS NOT NULL AND local_path <> ''
    AND local_path NOT IN (
      SELECT local_path FROM media_cache
      WHERE local_path IS NOT NULL AND source_url IN (${CURRENT_URLS}))`;

const STALE_ROWS_SQL = `SELECT source_url FROM media_cache
  WHERE source_url NOT IN (${CURRENT_URLS})`;

const DELETE_SQL = `DELETE FROM media_cache
  WHERE source_url IN (SELECT value FROM json_each(?)) AND source_url NOT IN (${CURRENT_URLS})`;

function resolveUrl(url: string, apiUrl: string): string {
  const base = `${apiUrl.endsWith('/') ? apiUrl.slice(0, -1) : apiUrl}/`;
  return new URL(url, base).href;
}

// Fetches one image and records the outcome. A failed download is reported only in the table;
// a failure to write the row propagates.
export async function cacheOneMedia(
  database: LocalDatabase,
  job: MediaJob,
  context: MediaPassContext,
): Promise<void> {
  const now = (context.now ?? Date.now)();
  const fetchOne = (url: string) =>
    Promise.resolve().then(() =>
      invoke('cache_remote_media', { url: resolveUrl(url, context.apiUrl) }),
    );
  let cached;
  try {
    try {
      cached = await fetchOne(job.source_url);
    } catch (e) {
      if (!job.fallback_url) throw e;
      cached = await fetchOne(job.fallback_url);
    }
  } catch (e) {
    await database.execute(
      `INSERT INTO media_cache (source_url, remote_version, status, error, updated_at)
       VALUES (?, ?, 'error', ?, ?)
       ON CONFLICT (source_url) DO UPDATE SET error = excluded.error,
         updated_at = excluded.updated_at`,
      [job.source_url, job.remote_version, errorText(e), now],
    );
    return;
  }
  await database.execute(
    `INSERT INTO media_cache (source_url, remote_version, local_path, mime_type, byte_size,
       status, error, updated_at, last_accessed_at)
     VALUES (?, ?, ?, ?, ?, 'ready', NULL, ?, ?)
     ON CONFLICT (source_url) DO UPDATE SET remote_version = excluded.remote_version,
       local_path = excluded.local_path, mime_type = excluded.mime_type,
       byte_size = excluded.byte_size, status = 'ready', error = NULL,
       updated_at = excluded.updated_at, last_accessed_at = excluded.last_accessed_at`,
    [
      job.source_url,
      job.remote_version,
      cached.localPath,
      cached.mimeType,
      cached.byteSize,
      now,
      now,
    ],
  );
}

// Step one of a pass: the ready rows whose file is gone from disk become errors, to be fetched
// again. Answers how many files were missing.
async function markMissingFiles(database: LocalDatabase): Promise<number> {
  const ready = await database.select<{ local_path: string }>(
    `SELECT local_path FROM media_cache WHERE status = 'ready' AND local_path IS NOT NULL`,
  );
  if (ready.length === 0) return 0;
  // Distinct here rather than in the query, which would sort every path.
  const paths = [...new Set(ready.map((r) => r.local_path))];
  const missing = await invoke('missing_cached_media', { paths });
  if (missing.length > 0) {
    // One statement for the whole list: there is no index on the path, and a wiped media
    // folder makes every file missing at once.
    await database.execute(
      `UPDATE media_cache SET status = 'error', error = ?
       WHERE local_path IN (SELECT value FROM json_each(?))`,
      [MISSING_FILE, JSON.stringify(missing)],
    );
  }
  return missing.length;
}

export interface MediaPassOptions {
  // The image columns and the cache are as a pass that had nothing to fetch left them: only a
  // cached file gone from disk can make work, and without one the pass ends after that check.
  inStep?: boolean;
}

// One pass bringing the media cache in line with the products' image columns. Answers true when
// it had images to fetch, whatever their outcome: the catalogue then reads its images again.
// Rejects on a database or host failure outside the per-image downloads.
export async function syncProductMedia(
  database: LocalDatabase,
  context: MediaPassContext,
  options: MediaPassOptions = {},
): Promise<boolean> {
  const missing = await markMissingFiles(database);
  if (options.inStep && missing === 0) return false;

  const jobs = await database.select<MediaJob>(JOBS_SQL);
  let next = 0;
  const worker = async () => {
    // The workers interleave only at their awaits, so taking the next job needs no lock.
    while (next < jobs.length) await cacheOneMedia(database, jobs[next++]!, context);
  };
  // Every worker is waited for even when one fails, so that no download outlives its pass.
  const outcomes = await Promise.allSettled(
    Array.from({ length: Math.min(WORKERS, jobs.length) }, worker),
  );
  const failed = outcomes.find((o) => o.status === 'rejected');
  if (failed) throw failed.reason;

  // Usually nothing is stale: one look at the rows spares the file query and the delete.
  const staleRows = await database.select<{ source_url: string }>(STALE_ROWS_SQL);
  if (staleRows.length > 0) {
    const stale = await database.select<{ local_path: string }>(STALE_PATHS_SQL);
    if (stale.length > 0) {
      await invoke('remove_cached_media', { paths: stale.map((r) => r.local_path) });
    }
    // Only the rows whose files were just looked at: a row gone stale meanwhile (a sync ran
    // beside the pass) keeps its file until the next pass removes both.
    await database.execute(DELETE_SQL, [JSON.stringify(staleRows.map((r) => r.source_url))]);
  }

  return jobs.length > 0;
}
