-- persist sync outbox rejection errors
ALTER TABLE _outbox ADD COLUMN last_error TEXT;
CREATE INDEX IF NOT EXISTS idx_outbox_failed ON _outbox (status, entity, entity_id);
