-- index the customer picker and the order history
-- The customer picker reads the company's customers in list order and stops at its cap; what it
-- matches a typed text against is one text per customer, held in the index itself, so a text that
-- matches few customers walks the index, not the table. A customer without any name is shown as
-- "Client", and found by it. The till's query repeats both expressions
-- as they are written here: SQLite uses an expression of an index only when it is the same one.
CREATE INDEX IF NOT EXISTS idx_customers_picker ON customers (
    company_id,
    _deleted,
    COALESCE(name, company_name, last_name, first_name),
    id,
    (COALESCE(name, '') || char(31) || COALESCE(first_name, '') || ' ' || COALESCE(last_name, '')
        || char(31) || COALESCE(email, '') || char(31) || COALESCE(phone, '') || char(31)
        || CASE WHEN trim(COALESCE(name, '') || COALESCE(first_name, '') || COALESCE(last_name, ''),
                          char(9, 10, 11, 12, 13, 32, 160, 5760, 8192, 8193, 8194, 8195, 8196,
                               8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287,
                               12288, 65279)) = ''
                THEN 'Client' ELSE '' END)
);

-- The order history's search also finds orders by their linked customer's name: it reads the
-- names of the live customers, from this index rather than from every customer row.
CREATE INDEX IF NOT EXISTS idx_customers_live_name ON customers (name, id) WHERE _deleted = 0;

-- The order history walks a company's live orders newest first and, for a search, looks at the
-- reference and the customer name written on the order as one text, and at the linked customer:
-- all of it in this index, the text already built, so that a search reading every order reads
-- one text per order and no order row.
CREATE INDEX IF NOT EXISTS idx_orders_history
    ON orders (company_id, created_at DESC,
               (COALESCE(reference, '') || char(31) || COALESCE(customer_name, '')),
               customer_id, shop_id)
    WHERE _deleted = 0;
DROP INDEX IF EXISTS idx_orders_company_list;
