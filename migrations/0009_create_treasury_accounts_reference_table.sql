-- create treasury accounts reference table
CREATE TABLE IF NOT EXISTS treasury_accounts (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    shop_id TEXT,
    label TEXT NOT NULL,
    type TEXT,
    accounting_account_code TEXT,
    currency_code TEXT,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_treasury_accounts_company ON treasury_accounts (company_id);
CREATE INDEX IF NOT EXISTS idx_treasury_accounts_shop ON treasury_accounts (shop_id);
CREATE INDEX IF NOT EXISTS idx_treasury_accounts_label ON treasury_accounts (label);
