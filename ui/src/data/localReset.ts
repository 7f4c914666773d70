import { openDesktopDatabase } from './localDatabase';

// Mirrored tables, children before their owners.
const MIRRORED_TABLES = [
  'payments',
  'orders',
  'customers',
  'products',
  'product_variants',
  'collections',
  'discounts',
  'taxes',
  'treasury_accounts',
  'shops',
  'users',
  'companies',
];

// NOT EXISTS rather than NOT IN: one NULL id in the owner table would make NOT IN match nothing.
const ORPHAN_PURGES = [
  'DELETE FROM product_shops WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = product_shops.product_id)',
  'DELETE FROM product_collections WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = product_collections.product_id)',
  'DELETE FROM discount_shops WHERE NOT EXISTS (SELECT 1 FROM discounts d WHERE d.id = discount_shops.discount_id)',
  'DELETE FROM order_products WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = order_products.order_id)',
];

// Keeps the cached server data scoped to the signed-in company: when the cache belongs to
// another company (or to none), every synced row and every cursor goes. Local work that has
// not reached the platform ('pending' or 'error' rows) stays, whichever company it belongs to.
// Returns true when it wiped; the caller then invalidates its cached queries.
export async function localReset(companyId: string): Promise<boolean> {
  const db = await openDesktopDatabase();
  const rows = await db.select<{ company_id: string | null }>(
    'SELECT company_id FROM _local_identity WHERE id = 1',
  );
  const recorded = rows[0]?.company_id ?? null;
  if (recorded === companyId) return false;

  console.info(
    `[data] local cache belongs to company ${recorded ?? '(unknown)'}, signed-in company is ${companyId}: wiping synced rows`,
  );
  for (const table of MIRRORED_TABLES) {
    await db.execute(`DELETE FROM ${table} WHERE _sync_status = 'synced'`);
  }
  for (const purge of ORPHAN_PURGES) await db.execute(purge);
  await db.execute('DELETE FROM _sync_state');
  await db.execute(
    'INSERT INTO _local_identity (id, company_id) VALUES (1, ?) ' +
      'ON CONFLICT (id) DO UPDATE SET company_id = excluded.company_id',
    [companyId],
  );
  return true;
}
