-- collections, product type, menus and variant services
CREATE TABLE IF NOT EXISTS collections (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    title TEXT,
    handle TEXT,
    parent_collection_id TEXT,
    image_url TEXT,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_collections_company ON collections (company_id);

CREATE TABLE IF NOT EXISTS product_collections (
    product_id TEXT NOT NULL,
    collection_id TEXT NOT NULL,
    PRIMARY KEY (product_id, collection_id)
);
CREATE INDEX IF NOT EXISTS idx_product_collections_collection ON product_collections (collection_id);

ALTER TABLE products ADD COLUMN type TEXT;
ALTER TABLE products ADD COLUMN menus TEXT;
ALTER TABLE product_variants ADD COLUMN service TEXT;
