-- scope outbox operations by company
-- An operation is sent only while its company is signed in, under that company's header.
-- Operations already queued take the company their payload names (sales, payments and
-- customers carry it), else that of the local row they concern, else the company the cached
-- data belongs to (products edited in the cache). One that none of these names stays NULL and
-- is given to the company signed in at the next push.
ALTER TABLE _outbox ADD COLUMN company_id TEXT;
UPDATE _outbox SET company_id = COALESCE(
    NULLIF(CAST(CASE WHEN json_valid(payload) AND json_type(payload) = 'object'
                     THEN json_extract(payload, '$.company_id') END AS TEXT), ''),
    CASE entity
        WHEN 'orders' THEN (SELECT company_id FROM orders WHERE id = _outbox.entity_id)
        WHEN 'payments' THEN (SELECT company_id FROM payments WHERE id = _outbox.entity_id)
        WHEN 'customers' THEN (SELECT company_id FROM customers WHERE id = _outbox.entity_id)
    END,
    (SELECT company_id FROM _local_identity WHERE id = 1)
);
CREATE INDEX IF NOT EXISTS idx_outbox_company ON _outbox (company_id, status, created_at);
