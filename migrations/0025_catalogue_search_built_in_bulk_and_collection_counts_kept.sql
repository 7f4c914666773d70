-- catalogue search built in bulk and collection counts kept
-- One trigram document per product now, holding its own title, SKU and barcode and those of its
-- variants: a search reads the documents in catalogue order and stops at the till's cap, instead
-- of sorting every candidate. A document's key is its place in title order (the rank of its
-- title among all titles, shifted, plus its place among the products of the same title), given
-- when the index is built whole; a document written later, by slices, goes after all of them
-- and is read apart. The real columns are still checked with LIKE afterwards.
--
-- The index is built whole at the end of a pull that wrote much of the catalogue (the first one,
-- a change of company), which costs a few seconds where bringing each noted id up to date one
-- slice at a time cost tens. Until it is first built, the triggers note nothing: every row would
-- be rebuilt anyway, and noting each one slowed the pull.
--
-- The searches ask for documents holding every trigram of the text, never for a phrase: without
-- positions the index is smaller, quicker to build and quicker to read.
DROP TRIGGER product_search_insert;
DROP TRIGGER product_search_update;
DROP TRIGGER product_search_delete;
DROP TRIGGER variant_search_insert;
DROP TRIGGER variant_search_update;
DROP TRIGGER variant_search_delete;
DROP TABLE product_search;
DROP TABLE variant_search;
DROP TABLE product_search_keys;
DROP TABLE variant_search_keys;
DELETE FROM catalogue_search_pending;

CREATE VIRTUAL TABLE catalogue_search USING fts5(doc, tokenize = 'trigram', detail = 'none');
CREATE TABLE catalogue_search_keys (
    id TEXT PRIMARY KEY,
    doc_rowid INTEGER NOT NULL
) WITHOUT ROWID;
CREATE UNIQUE INDEX idx_catalogue_search_keys_doc ON catalogue_search_keys (doc_rowid);
CREATE TABLE catalogue_search_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    built INTEGER NOT NULL
);
INSERT INTO catalogue_search_state (id, built) VALUES (1, 0);

-- A variant's text lives in its product's document: a change to it notes the product.
CREATE TRIGGER catalogue_search_product_insert AFTER INSERT ON products
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = new.id);
END;
CREATE TRIGGER catalogue_search_product_update AFTER UPDATE OF id, title, sku, barcode ON products
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = old.id);
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = new.id);
END;
CREATE TRIGGER catalogue_search_product_delete AFTER DELETE ON products
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = old.id);
END;
CREATE TRIGGER catalogue_search_variant_insert AFTER INSERT ON product_variants
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.product_id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending
                      WHERE kind = 'product' AND id = new.product_id);
END;
CREATE TRIGGER catalogue_search_variant_update
AFTER UPDATE OF product_id, title, sku, barcode ON product_variants
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.product_id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending
                      WHERE kind = 'product' AND id = old.product_id);
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.product_id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending
                      WHERE kind = 'product' AND id = new.product_id);
END;
CREATE TRIGGER catalogue_search_variant_delete AFTER DELETE ON product_variants
WHEN (SELECT built FROM catalogue_search_state WHERE id = 1) BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.product_id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending
                      WHERE kind = 'product' AND id = old.product_id);
END;

-- The collection chips count the active, live products of every collection, which takes a
-- quarter of a second on a large catalogue and changes far less often than the till asks: after
-- every sync and every sale. The counts read only these rows; every change to them moves this
-- number on, and the till counts again only when it has moved. A pull that rewrites a product
-- without changing these columns leaves it alone.
CREATE TABLE collection_counts_version (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version INTEGER NOT NULL
);
INSERT INTO collection_counts_version (id, version) VALUES (1, 0);

CREATE TRIGGER collection_counts_product_insert AFTER INSERT ON products BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_product_update AFTER UPDATE OF id, shop_id, is_active, _deleted
ON products
WHEN old.id IS NOT new.id OR old.shop_id IS NOT new.shop_id OR old.is_active IS NOT new.is_active
    OR old._deleted IS NOT new._deleted BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_product_delete AFTER DELETE ON products BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_link_insert AFTER INSERT ON product_collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_link_update AFTER UPDATE ON product_collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_link_delete AFTER DELETE ON product_collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_shop_insert AFTER INSERT ON product_shops BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_shop_update AFTER UPDATE ON product_shops BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_shop_delete AFTER DELETE ON product_shops BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_collection_insert AFTER INSERT ON collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_collection_update AFTER UPDATE ON collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
CREATE TRIGGER collection_counts_collection_delete AFTER DELETE ON collections BEGIN
    UPDATE collection_counts_version SET version = version + 1 WHERE id = 1;
END;
