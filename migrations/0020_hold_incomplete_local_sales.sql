-- hold incomplete local sales
-- Why a till sale was kept from the platform (an order found without its lines or its
-- payments): shown in the order history; the order stays in 'error' and is never sent.
ALTER TABLE orders ADD COLUMN _local_error TEXT;
-- The till's order history lists a company's latest orders of every shop.
CREATE INDEX IF NOT EXISTS idx_orders_company_created ON orders (company_id, created_at DESC);
