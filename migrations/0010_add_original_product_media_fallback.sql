-- add original product media fallback
-- Legacy media may have only the thumbnail or only the full-size file on the media server.
ALTER TABLE products ADD COLUMN image_fallback_url TEXT;
ALTER TABLE product_variants ADD COLUMN image_fallback_url TEXT;

DELETE FROM _sync_state WHERE entity = 'products';
