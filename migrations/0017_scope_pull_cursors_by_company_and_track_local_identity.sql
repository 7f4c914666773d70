-- scope pull cursors by company and track local identity
-- A cursor cannot be attributed to a company, so every cursor is dropped and the next sync
-- pulls every entity from the beginning for the signed-in company.
DROP TABLE IF EXISTS _sync_state;
CREATE TABLE _sync_state (
    company_id TEXT NOT NULL DEFAULT '',
    entity TEXT NOT NULL,
    cursor TEXT,
    PRIMARY KEY (company_id, entity)
);

CREATE TABLE IF NOT EXISTS _local_identity (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    company_id TEXT
);
