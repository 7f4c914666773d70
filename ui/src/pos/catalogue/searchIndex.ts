// Brings the trigram documents of changed products and variants up to date. The triggers of the
// store only note the ids that changed (see the catalogue migration); each batch here rewrites
// the documents of a slice of them in one transaction, short enough not to hold a pull's writes
// back for long.
import type { LocalDatabase, SqlStatement } from '../../data';

export const SEARCH_INDEX_SLICE = 2000;

const DOC = `COALESCE(t.title, '') || char(31) || COALESCE(t.sku, '') || char(31) ||
             COALESCE(t.barcode, '')`;

function sliceStatements(kind: 'product' | 'variant', slice: number): SqlStatement[] {
  const [table, search, keys] =
    kind === 'product'
      ? ['products', 'product_search', 'product_search_keys']
      : ['product_variants', 'variant_search', 'variant_search_keys'];
  // The same slice in every statement: the batch is one transaction.
  const ids = `SELECT id FROM catalogue_search_pending WHERE kind = '${kind}' ORDER BY id LIMIT ${slice}`;
  return [
    {
      query: `DELETE FROM ${search} WHERE rowid IN (SELECT doc_rowid FROM ${keys} WHERE id IN (${ids}))`,
    },
    { query: `DELETE FROM ${keys} WHERE id IN (${ids})` },
    {
      query: `INSERT INTO ${keys} (id, doc_rowid) SELECT t.id, t.rowid FROM ${table} t WHERE t.id IN (${ids})`,
    },
    {
      query: `INSERT INTO ${search} (rowid, doc) SELECT t.rowid, ${DOC} FROM ${table} t WHERE t.id IN (${ids})`,
    },
    { query: `DELETE FROM catalogue_search_pending WHERE kind = '${kind}' AND id IN (${ids})` },
  ];
}

export async function searchIndexPending(db: LocalDatabase): Promise<boolean> {
  const [row] = await db.select<{ pending: number }>(
    'SELECT EXISTS (SELECT 1 FROM catalogue_search_pending) AS pending',
  );
  return row?.pending === 1;
}

// Returns how many ids were brought up to date.
export async function refreshSearchIndex(
  db: LocalDatabase,
  slice = SEARCH_INDEX_SLICE,
): Promise<number> {
  let done = 0;
  for (const kind of ['product', 'variant'] as const) {
    for (;;) {
      const results = await db.batch(sliceStatements(kind, slice));
      const cleared = results[results.length - 1].rowsAffected;
      done += cleared;
      if (cleared < slice) break;
    }
  }
  return done;
}
