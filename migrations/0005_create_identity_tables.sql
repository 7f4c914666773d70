-- create identity tables (users, companies)
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    company_id TEXT NOT NULL,
    first_name TEXT,
    last_name TEXT,
    name TEXT,
    email TEXT,
    phone TEXT,
    role TEXT,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_users_company ON users (company_id);
CREATE INDEX IF NOT EXISTS idx_users_name ON users (name);

-- A company is its own tenant: no company_id column here.
CREATE TABLE IF NOT EXISTS companies (
    id TEXT PRIMARY KEY,
    name TEXT,
    currency_code TEXT,
    currency_name TEXT,
    description TEXT,
    type TEXT,
    handle TEXT,
    company_code TEXT,
    logo_url TEXT,
    created_at INTEGER,
    updated_at INTEGER,
    _server_updated_at INTEGER,
    _local_updated_at INTEGER,
    _sync_status TEXT NOT NULL DEFAULT 'synced',
    _deleted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_companies_name ON companies (name);
