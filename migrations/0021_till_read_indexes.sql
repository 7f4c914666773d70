-- till read indexes
-- The till walks live products in title order and checks each one's shop and collection until
-- it has enough rows. With the product's id and shop in the index, a product the filters drop
-- costs no read of its row; most products of a long walk are dropped.
CREATE INDEX IF NOT EXISTS idx_products_catalogue_walk
    ON products (title COLLATE NOCASE, id, shop_id) WHERE _deleted = 0 AND is_active = 1;
DROP INDEX IF EXISTS idx_products_catalogue;

-- The order history's search looks at the reference, the customer's name as written on the
-- order and the linked customer, newest first: all in one index, so a search that matches few
-- of a company's orders reads none of their rows.
CREATE INDEX IF NOT EXISTS idx_orders_company_list
    ON orders (company_id, created_at DESC, _deleted, shop_id, reference, customer_name,
               customer_id);
DROP INDEX IF EXISTS idx_orders_company_created;
