-- keep a ledger of the till's own sales
-- One row per sale this till recorded, written with the sale. The order row alone cannot say
-- it: the pull replaces it with the platform's copy (its time becomes the platform's, its id
-- and reference may change) and it keeps neither who sold nor what each tax came to. The
-- ledger is keyed by the reference the till gave the sale, which the order keeps in its
-- metadata whatever the platform does to the rest.
CREATE TABLE IF NOT EXISTS sale_ledger (
    company_id TEXT NOT NULL,
    offline_reference TEXT NOT NULL,
    shop_id TEXT NOT NULL,
    device_code TEXT NOT NULL,
    sold_at INTEGER NOT NULL,
    cashier_id TEXT,
    cashier_name TEXT,
    PRIMARY KEY (company_id, offline_reference)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_sale_ledger_period
    ON sale_ledger (company_id, shop_id, device_code, sold_at);

-- Each tax of a sale with its amount as the sale computed it (negative when withheld).
CREATE TABLE IF NOT EXISTS sale_ledger_taxes (
    company_id TEXT NOT NULL,
    offline_reference TEXT NOT NULL,
    position INTEGER NOT NULL,
    tax_id TEXT,
    name TEXT NOT NULL,
    rate REAL,
    fixed_amount REAL,
    is_withholding INTEGER NOT NULL DEFAULT 0,
    amount REAL NOT NULL,
    PRIMARY KEY (company_id, offline_reference, position)
) WITHOUT ROWID;

-- The way from a ledger row to its order, whatever id and reference the order has by now.
CREATE INDEX IF NOT EXISTS idx_orders_offline_reference
    ON orders (company_id, json_extract(metadata, '$.offline_reference'))
    WHERE json_valid(metadata);

-- Sales recorded before the ledger existed: their time, shop and device from the order itself
-- (who sold them and their taxes one by one were not kept).
INSERT OR IGNORE INTO sale_ledger (company_id, offline_reference, shop_id, device_code, sold_at)
SELECT company_id, json_extract(metadata, '$.offline_reference'), shop_id,
       substr(json_extract(metadata, '$.offline_reference'), 6, 4), created_at
FROM orders
WHERE json_valid(metadata)
  AND json_extract(metadata, '$.offline_reference') LIKE '#POS\_____\_%' ESCAPE '\';
