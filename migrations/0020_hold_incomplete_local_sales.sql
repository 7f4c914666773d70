-- hold incomplete local sales
-- Why a till sale was kept from the platform (an order found without its lines or its
-- payments): shown in the order history; the order stays in 'error' and is never sent.
ALTER TABLE orders ADD COLUMN _local_error TEXT;
