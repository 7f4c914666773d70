// The trigram index of the catalogue's searched text: one document per product and per variant
// (title, SKU, barcode), keyed by the row's rowid. It only narrows a search to candidates; the
// till checks the real columns with LIKE afterwards.
//
// Two ways to bring it up to date, both one transaction on the store's writer:
// - whole: drop the documents and write every one again from the rows, at the end of a pull that
//   wrote much of the catalogue (the first one, a change of company) or while the index was never
//   built. Writing many documents in one statement is cheap; it is the one-at-a-time work that
//   costs.
// - by slices: the triggers note the ids whose searched columns changed (see the migrations);
//   each slice rewrites the documents of up to SEARCH_INDEX_SLICE of them, short enough not to hold
//   a pull's writes back for long.
// A read uses the index only while it is built and nothing is noted (SEARCH_INDEX_CURRENT).
import type { LocalDatabase, SqlStatement } from './localDatabase';

export const SEARCH_INDEX_SLICE = 2000;

// With more noted ids than one in this many documents, the whole build is quicker than slices
// (measured: a document costs about eight times less written whole).
const WHOLE_BUILD_SHARE = 8;

// SQL: true while every document matches its row.
export const SEARCH_INDEX_CURRENT = `(SELECT built FROM catalogue_search_state WHERE id = 1) = 1
  AND NOT EXISTS (SELECT 1 FROM catalogue_search_pending)`;

const doc = (t: string) =>
  `COALESCE(${t}.title, '') || char(31) || COALESCE(${t}.sku, '') || char(31) || COALESCE(${t}.barcode, '')`;

// The same definition as the migration's: the schema stays what it was.
const FTS = `USING fts5(doc, tokenize = 'trigram', detail = 'none')`;

const KINDS = {
  product: { table: 'products', search: 'product_search', keys: 'product_search_keys' },
  variant: { table: 'product_variants', search: 'variant_search', keys: 'variant_search_keys' },
} as const;

function wholeStatements(): SqlStatement[] {
  const statements: SqlStatement[] = [];
  for (const { table, search, keys } of Object.values(KINDS)) {
    // Deleting the documents one by one would cost more than writing them: the table goes whole.
    statements.push(
      { query: `DROP TABLE ${search}` },
      { query: `CREATE VIRTUAL TABLE ${search} ${FTS}` },
      { query: `DELETE FROM ${keys}` },
      { query: `INSERT INTO ${keys} (id, doc_rowid) SELECT id, rowid FROM ${table}` },
      { query: `INSERT INTO ${search} (rowid, doc) SELECT t.rowid, ${doc('t')} FROM ${table} t` },
    );
  }
  statements.push(
    { query: 'DELETE FROM catalogue_search_pending' },
    { query: 'UPDATE catalogue_search_state SET built = 1 WHERE id = 1' },
  );
  return statements;
}

function sliceStatements(kind: keyof typeof KINDS, slice: number): SqlStatement[] {
  const { table, search, keys } = KINDS[kind];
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
      query: `INSERT INTO ${search} (rowid, doc) SELECT t.rowid, ${doc('t')} FROM ${table} t WHERE t.id IN (${ids})`,
    },
    { query: `DELETE FROM catalogue_search_pending WHERE kind = '${kind}' AND id IN (${ids})` },
  ];
}

export async function searchIndexPending(db: LocalDatabase): Promise<boolean> {
  const [row] = await db.select<{ current: number }>(`SELECT ${SEARCH_INDEX_CURRENT} AS current`);
  return row?.current !== 1;
}

// Whether the whole build is the quicker way: never built, or much of it behind. The documents
// are counted only when more than a slice is noted.
async function wholeBuildDue(db: LocalDatabase, slice: number): Promise<boolean> {
  const [state] = await db.select<{ built: number; noted: number }>(
    `SELECT (SELECT built FROM catalogue_search_state WHERE id = 1) AS built,
            (SELECT count(*) FROM (SELECT 1 FROM catalogue_search_pending LIMIT ${slice + 1})) AS noted`,
  );
  if (!state || state.built !== 1) return true;
  if (state.noted <= slice) return false;
  const [sizes] = await db.select<{ noted: number; docs: number }>(
    `SELECT (SELECT count(*) FROM catalogue_search_pending) AS noted,
            (SELECT count(*) FROM products) + (SELECT count(*) FROM product_variants) AS docs`,
  );
  return !!sizes && sizes.noted * WHOLE_BUILD_SHARE >= sizes.docs;
}

// Brings the index up to date; returns how many ids were noted behind (every document when it
// was built whole).
export async function refreshSearchIndex(
  db: LocalDatabase,
  slice = SEARCH_INDEX_SLICE,
): Promise<number> {
  if (await wholeBuildDue(db, slice)) {
    const results = await db.batch(wholeStatements());
    return results[3].rowsAffected + results[8].rowsAffected;
  }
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
