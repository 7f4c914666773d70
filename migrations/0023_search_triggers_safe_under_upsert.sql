-- search triggers safe under upsert
-- An upsert's DO UPDATE runs the row triggers under its own ABORT policy, which overrides a
-- trigger's INSERT OR IGNORE: the update trigger, which notes the old and the new id (the same
-- one), then failed on the pending table's key. Each note now skips an id already noted, whatever
-- statement fires the trigger.
DROP TRIGGER product_search_insert;
DROP TRIGGER product_search_update;
DROP TRIGGER product_search_delete;
DROP TRIGGER variant_search_insert;
DROP TRIGGER variant_search_update;
DROP TRIGGER variant_search_delete;

CREATE TRIGGER product_search_insert AFTER INSERT ON products BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = new.id);
END;
CREATE TRIGGER product_search_update AFTER UPDATE OF id, title, sku, barcode ON products BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = old.id);
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = new.id);
END;
CREATE TRIGGER product_search_delete AFTER DELETE ON products BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'product', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'product' AND id = old.id);
END;
CREATE TRIGGER variant_search_insert AFTER INSERT ON product_variants BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'variant', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'variant' AND id = new.id);
END;
CREATE TRIGGER variant_search_update AFTER UPDATE OF id, title, sku, barcode ON product_variants
BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'variant', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'variant' AND id = old.id);
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'variant', new.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'variant' AND id = new.id);
END;
CREATE TRIGGER variant_search_delete AFTER DELETE ON product_variants BEGIN
    INSERT INTO catalogue_search_pending (kind, id) SELECT 'variant', old.id
    WHERE NOT EXISTS (SELECT 1 FROM catalogue_search_pending WHERE kind = 'variant' AND id = old.id);
END;
