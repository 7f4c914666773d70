-- scope POS products and discounts by shop
CREATE TABLE IF NOT EXISTS product_shops (
    product_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    PRIMARY KEY (product_id, shop_id)
);
CREATE INDEX IF NOT EXISTS idx_product_shops_shop ON product_shops (shop_id, product_id);

-- A discount without rows here applies in every shop.
CREATE TABLE IF NOT EXISTS discount_shops (
    discount_id TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    PRIMARY KEY (discount_id, shop_id)
);
CREATE INDEX IF NOT EXISTS idx_discount_shops_shop ON discount_shops (shop_id, discount_id);

ALTER TABLE discounts ADD COLUMN public_status TEXT NOT NULL DEFAULT 'published';
ALTER TABLE discounts ADD COLUMN application_strategy TEXT;
