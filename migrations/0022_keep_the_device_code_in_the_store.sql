-- keep the device code in the store
-- The till's device code starts every local order reference. The web view's local storage may
-- lose a value written just before the application is killed, and a new code would then start
-- the device's references over under another prefix; the store keeps it durably.
CREATE TABLE IF NOT EXISTS _device (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    code TEXT NOT NULL
);
