-- catalogue covering title index
-- The till walks live products in title order and checks each one's shop and collection until
-- it has enough rows. With the product's id and shop in the index, a product the filters drop
-- costs no read of its row; most products of a long walk are dropped.
CREATE INDEX IF NOT EXISTS idx_products_catalogue_walk
    ON products (title COLLATE NOCASE, id, shop_id) WHERE _deleted = 0 AND is_active = 1;
DROP INDEX IF EXISTS idx_products_catalogue;
