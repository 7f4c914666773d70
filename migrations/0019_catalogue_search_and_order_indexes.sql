-- catalogue search and order indexes
-- The till reads live, active products in title order and stops at its cap.
CREATE INDEX IF NOT EXISTS idx_products_catalogue
    ON products (title COLLATE NOCASE) WHERE _deleted = 0 AND is_active = 1;
CREATE INDEX IF NOT EXISTS idx_variants_live
    ON product_variants (product_id, position) WHERE _deleted = 0;
CREATE INDEX IF NOT EXISTS idx_products_barcode ON products (barcode);
CREATE INDEX IF NOT EXISTS idx_collections_parent ON collections (parent_collection_id);

-- Trigram indexes over the searched text (title, SKU, barcode), one document per product and
-- per variant, keyed by the row's rowid. They only narrow a search to candidates: the till
-- checks the real columns with LIKE afterwards.
-- Writing a trigram document from a row trigger costs ten times the row itself (the index flushes
-- at every statement), which would slow the pull of a large catalogue that much. So the triggers
-- only note which ids changed; the till brings the documents up to date in batches, and reads
-- without the index while any id is still noted.
-- The pull writes rows with INSERT OR REPLACE, which gives the row a new rowid without running
-- delete triggers, so the rowid each id was indexed under is kept beside the index.
CREATE VIRTUAL TABLE product_search USING fts5(doc, tokenize = 'trigram');
CREATE TABLE product_search_keys (id TEXT PRIMARY KEY, doc_rowid INTEGER NOT NULL) WITHOUT ROWID;
CREATE VIRTUAL TABLE variant_search USING fts5(doc, tokenize = 'trigram');
CREATE TABLE variant_search_keys (id TEXT PRIMARY KEY, doc_rowid INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE catalogue_search_pending (
    kind TEXT NOT NULL,
    id TEXT NOT NULL,
    PRIMARY KEY (kind, id)
) WITHOUT ROWID;

CREATE TRIGGER product_search_insert AFTER INSERT ON products BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('product', new.id);
END;
CREATE TRIGGER product_search_update AFTER UPDATE OF id, title, sku, barcode ON products BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('product', old.id);
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('product', new.id);
END;
CREATE TRIGGER product_search_delete AFTER DELETE ON products BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('product', old.id);
END;
CREATE TRIGGER variant_search_insert AFTER INSERT ON product_variants BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('variant', new.id);
END;
CREATE TRIGGER variant_search_update AFTER UPDATE OF id, title, sku, barcode ON product_variants
BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('variant', old.id);
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('variant', new.id);
END;
CREATE TRIGGER variant_search_delete AFTER DELETE ON product_variants BEGIN
    INSERT OR IGNORE INTO catalogue_search_pending (kind, id) VALUES ('variant', old.id);
END;

INSERT INTO product_search_keys (id, doc_rowid) SELECT id, rowid FROM products;
INSERT INTO product_search (rowid, doc)
SELECT rowid, COALESCE(title, '') || char(31) || COALESCE(sku, '') || char(31) ||
              COALESCE(barcode, '')
FROM products;
INSERT INTO variant_search_keys (id, doc_rowid) SELECT id, rowid FROM product_variants;
INSERT INTO variant_search (rowid, doc)
SELECT rowid, COALESCE(title, '') || char(31) || COALESCE(sku, '') || char(31) ||
              COALESCE(barcode, '')
FROM product_variants;
