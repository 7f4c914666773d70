-- company feature flags and user permissions
ALTER TABLE companies ADD COLUMN variables TEXT;
ALTER TABLE companies ADD COLUMN settings TEXT;
ALTER TABLE users ADD COLUMN permissions TEXT;
