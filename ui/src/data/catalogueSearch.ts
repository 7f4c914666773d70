// The trigram index of the catalogue's searched text: one document per product, holding the
// title, SKU and barcode of the product and of each of its variants. It only narrows a search to
// candidates; the till checks the real columns with LIKE afterwards.
//
// A document's key (its rowid) is its place in the catalogue's title order, so that a search can
// read the documents in that order and stop at its cap: the rank of the product's title (SQLite
// NOCASE) shifted by TITLE_GROUP_BITS, plus the product's place among those of the same title. Those keys are given when the index is built whole. A document written
// afterwards, by slices, takes a key at or above UNRANKED_KEY, in no order; a search reads those
// apart, and the next whole build gives them their place.
//
// Two ways to bring the index up to date, each one transaction on the store's writer:
// - whole: every document written again from the rows, at the end of a pull that wrote much of
//   the catalogue (the first one, a change of company), while the index was never built, or once
//   the unranked documents and the noted ids make up a large share of it. Writing many documents
//   in one statement, in key order, is cheap; it is the one-at-a-time work that costs.
// - by slices: the triggers note the products whose searched text changed (see the migrations);
//   each slice rewrites the documents of up to SEARCH_INDEX_SLICE of them, short enough not to
//   hold a pull's writes back for long.
// A read uses the index only while it is built and nothing is noted (SEARCH_INDEX_CURRENT).
import type { LocalDatabase, SqlStatement } from './localDatabase';

export const SEARCH_INDEX_SLICE = 2000;

// Room for a million products of one title.
export const TITLE_GROUP_BITS = 20;
// SQL: the first key of the documents written since the index was last built whole.
export const UNRANKED_KEY = '(1 << 62)';

// With noted and unranked documents above one in this many, the index is built whole (measured:
// a document costs several times less written whole, and unranked ones slow every search).
const WHOLE_BUILD_SHARE = 8;

// SQL: true while every document matches its product.
export const SEARCH_INDEX_CURRENT = `(SELECT built FROM catalogue_search_state WHERE id = 1) = 1
  AND NOT EXISTS (SELECT 1 FROM catalogue_search_pending)`;

const SEP = 'char(31)';
const text = (t: string) =>
  `COALESCE(${t}.title, '') || ${SEP} || COALESCE(${t}.sku, '') || ${SEP} || COALESCE(${t}.barcode, '')`;
// Deleted variants are left in: a document may find more than its rows, never fewer.
const DOC = `${text('p')} || COALESCE((SELECT ${SEP} || group_concat(${text('v')}, ${SEP})
  FROM product_variants v WHERE v.product_id = p.id), '')`;

// The same definition as the migration's: the schema stays what it was.
const FTS = `USING fts5(doc, tokenize = 'trigram', detail = 'none')`;

function wholeStatements(): SqlStatement[] {
  return [
    // Deleting the documents one by one would cost more than writing them: the table goes whole.
    { query: 'DROP TABLE catalogue_search' },
    { query: `CREATE VIRTUAL TABLE catalogue_search ${FTS}` },
    { query: 'DELETE FROM catalogue_search_keys' },
    // One sort: the rank of a title is the place of its first product, the same for all.
    {
      query: `INSERT INTO catalogue_search_keys (id, doc_rowid)
        SELECT id, (rank() OVER w << ${TITLE_GROUP_BITS}) + row_number() OVER w - rank() OVER w
        FROM products WINDOW w AS (ORDER BY title COLLATE NOCASE)`,
    },
    // In key order: the full-text index writes its pending terms out whenever a key goes back.
    {
      query: `INSERT INTO catalogue_search (rowid, doc)
        SELECT k.doc_rowid, ${DOC}
        FROM catalogue_search_keys k JOIN products p ON p.id = k.id ORDER BY k.doc_rowid`,
    },
    { query: 'DELETE FROM catalogue_search_pending' },
    { query: 'UPDATE catalogue_search_state SET built = 1 WHERE id = 1' },
  ];
}

function sliceStatements(slice: number): SqlStatement[] {
  // The same slice in every statement: the batch is one transaction.
  const ids = `SELECT id FROM catalogue_search_pending WHERE kind = 'product'
    ORDER BY id LIMIT ${slice}`;
  return [
    {
      query: `DELETE FROM catalogue_search WHERE rowid IN
        (SELECT doc_rowid FROM catalogue_search_keys WHERE id IN (${ids}))`,
    },
    { query: `DELETE FROM catalogue_search_keys WHERE id IN (${ids})` },
    {
      query: `INSERT INTO catalogue_search_keys (id, doc_rowid)
        SELECT p.id, ${UNRANKED_KEY} + p.rowid FROM products p WHERE p.id IN (${ids})`,
    },
    {
      query: `INSERT INTO catalogue_search (rowid, doc)
        SELECT ${UNRANKED_KEY} + p.rowid, ${DOC} FROM products p WHERE p.id IN (${ids})
        ORDER BY p.rowid`,
    },
    { query: `DELETE FROM catalogue_search_pending WHERE kind = 'product' AND id IN (${ids})` },
  ];
}

export async function searchIndexPending(db: LocalDatabase): Promise<boolean> {
  const [row] = await db.select<{ current: number }>(`SELECT ${SEARCH_INDEX_CURRENT} AS current`);
  return row?.current !== 1;
}

// Whether the whole build is the better way: never built, or much of it behind or unranked. The
// documents are counted only when more than a slice is noted or unranked.
async function wholeBuildDue(db: LocalDatabase, slice: number): Promise<boolean> {
  const [state] = await db.select<{ built: number; behind: number }>(
    `SELECT (SELECT built FROM catalogue_search_state WHERE id = 1) AS built,
            (SELECT count(*) FROM (SELECT 1 FROM catalogue_search_pending LIMIT ${slice + 1}))
            + (SELECT count(*) FROM (SELECT 1 FROM catalogue_search_keys
                                     WHERE doc_rowid >= ${UNRANKED_KEY} LIMIT ${slice + 1}))
              AS behind`,
  );
  if (!state || state.built !== 1) return true;
  if (state.behind <= slice) return false;
  const [sizes] = await db.select<{ behind: number; docs: number }>(
    `SELECT (SELECT count(*) FROM catalogue_search_pending)
            + (SELECT count(*) FROM catalogue_search_keys WHERE doc_rowid >= ${UNRANKED_KEY})
              AS behind,
            (SELECT count(*) FROM products) AS docs`,
  );
  return !!sizes && sizes.behind * WHOLE_BUILD_SHARE >= sizes.docs;
}

// Brings the index up to date; returns how many products were noted behind (every product when
// it was built whole). What the sync runs at the end of each pull.
export async function refreshSearchIndex(
  db: LocalDatabase,
  slice = SEARCH_INDEX_SLICE,
): Promise<number> {
  if (await wholeBuildDue(db, slice)) {
    const results = await db.batch(wholeStatements());
    return results[3].rowsAffected;
  }
  return bySlices(db, slice);
}

// What the till runs between pulls, for the few products written there: the noted ids by slices,
// but never a whole build, which it leaves to the end of the pull. The till opens while the first
// pull writes; a build then would index a part of the catalogue and have the triggers note the
// rest, all of it to be built again when the pull ends.
export async function catchUpSearchIndex(
  db: LocalDatabase,
  slice = SEARCH_INDEX_SLICE,
): Promise<number> {
  return (await wholeBuildDue(db, slice)) ? 0 : bySlices(db, slice);
}

async function bySlices(db: LocalDatabase, slice: number): Promise<number> {
  let done = 0;
  for (;;) {
    const results = await db.batch(sliceStatements(slice));
    const cleared = results[results.length - 1].rowsAffected;
    done += cleared;
    if (cleared < slice) return done;
  }
}
