import type { LocalDatabase } from './localDatabase';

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

// Synced rows that unpushed work still needs stay, whichever company they belong to: a row an
// outbox operation is about (a pull may have marked it synced while its operation still waits),
// the payments of an order still to send (a sale without them would be held back as incomplete),
// the order of a payment that stays, the customer of an order that stays. Tables are wiped in
// the order above, so what remains of payments and orders at that point is only what stays.
const KEPT_FOR_UNPUSHED_WORK: Record<string, string> = {
  payments:
    "EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = 'payments' AND o.entity_id = payments.id) " +
    "OR EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = 'orders' AND o.entity_id = payments.order_id)",
  orders:
    "EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = 'orders' AND o.entity_id = orders.id) " +
    'OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = orders.id)',
  customers:
    "EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = 'customers' AND o.entity_id = customers.id) " +
    'OR EXISTS (SELECT 1 FROM orders o WHERE o.customer_id = customers.id)',
  products:
    "EXISTS (SELECT 1 FROM _outbox o WHERE o.entity = 'products' AND o.entity_id = products.id)",
};

// NOT EXISTS rather than NOT IN: one NULL id in the owner table would make NOT IN match nothing.
const ORPHAN_PURGES = [
  'DELETE FROM product_shops WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = product_shops.product_id)',
  'DELETE FROM product_collections WHERE NOT EXISTS (SELECT 1 FROM products p WHERE p.id = product_collections.product_id)',
  'DELETE FROM discount_shops WHERE NOT EXISTS (SELECT 1 FROM discounts d WHERE d.id = discount_shops.discount_id)',
  'DELETE FROM order_products WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = order_products.order_id)',
];

// Keeps the cached server data scoped to the signed-in company: when the cache belongs to
// another company (or to none), every synced row and every cursor goes. Local work that has
// not reached the platform ('pending' or 'error' rows, every outbox operation and the rows it
// needs) stays, whichever company it belongs to: it goes out when its company signs in again.
// Returns true when it wiped; the caller then invalidates its cached queries.
export async function localReset(db: LocalDatabase, companyId: string): Promise<boolean> {
  const rows = await db.select<{ company_id: string | null }>(
    'SELECT company_id FROM _local_identity WHERE id = 1',
  );
  const recorded = rows[0]?.company_id ?? null;
  if (recorded === companyId) return false;

  console.info(
    `[data] local cache belongs to company ${recorded ?? '(unknown)'}, signed-in company is ${companyId}: wiping synced rows`,
  );
  for (const table of MIRRORED_TABLES) {
    const kept = KEPT_FOR_UNPUSHED_WORK[table];
    await db.execute(
      `DELETE FROM ${table} WHERE _sync_status = 'synced'` + (kept ? ` AND NOT (${kept})` : ''),
    );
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
