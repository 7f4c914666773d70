-- create products table
CREATE TABLE IF NOT EXISTS products (
    id TEXT PRIMARY KEY,
    shop_id TEXT NOT NULL,
    title TEXT,
    description TEXT,
    price INTEGER,
    currency TEXT,
    sku TEXT,
    barcode TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_products_shop ON products (shop_id);
CREATE INDEX IF NOT EXISTS idx_products_title ON products (title);
CREATE INDEX IF NOT EXISTS idx_products_dirty ON products (_sync_status) WHERE _sync_status != 'synced';
