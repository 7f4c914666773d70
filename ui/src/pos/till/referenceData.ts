import type { LocalDatabase } from '../../data';
import type { Discount, ReferenceData, Shop, Tax, TreasuryAccount } from '../types';

export const EMPTY_REFERENCE_DATA: ReferenceData = {
  shops: [],
  treasuryAccounts: [],
  discounts: [],
  taxes: [],
};

const text = (value: unknown): string | null =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : null;
const filled = (value: unknown): string | null => {
  const t = text(value);
  return t && t.trim() !== '' ? t : null;
};
const numberOrNull = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

export interface ShopRow {
  id: unknown;
  company_id: unknown;
  name: unknown;
  currency_code: unknown;
  currency_name: unknown;
}

export function shopFromRow(row: ShopRow): Shop {
  const currencyCode = filled(row.currency_code) ?? 'XAF';
  return {
    id: text(row.id) ?? '',
    companyId: text(row.company_id) ?? '',
    name: filled(row.name) ?? 'Boutique',
    currencyCode,
    currencyName: filled(row.currency_name) ?? filled(row.currency_code) ?? 'FCFA',
  };
}

export interface DerivedShopRow {
  shop_id: unknown;
  currency: unknown;
}

// A company whose shops were never synced still sells: its products name the shops. The rows
// come ordered by shop id, without the company id (products of no shop carry it as theirs).
export function derivedShops(rows: DerivedShopRow[], companyId: string): Shop[] {
  const ids = rows.filter((r) => {
    const id = filled(r.shop_id);
    return id !== null && id !== companyId;
  });
  return ids.map((row, index) => {
    const currency = filled(row.currency);
    return {
      id: text(row.shop_id)!,
      companyId,
      name: ids.length === 1 ? 'Boutique' : `Boutique ${index + 1}`,
      currencyCode: currency ?? 'XAF',
      currencyName: currency ?? 'FCFA',
    };
  });
}

function accountFromRow(row: Record<string, unknown>): TreasuryAccount {
  return {
    id: text(row.id) ?? '',
    companyId: text(row.company_id) ?? '',
    shopId: filled(row.shop_id),
    label: text(row.label) ?? '',
    type: filled(row.type) ?? 'cash',
    currencyCode: filled(row.currency_code),
  };
}

function discountFromRow(row: Record<string, unknown>): Discount {
  let shopIds: string[] = [];
  try {
    const parsed: unknown = JSON.parse(text(row.shop_ids) ?? '[]');
    if (Array.isArray(parsed))
      shopIds = parsed.map(text).filter((id): id is string => id !== null && id !== '');
  } catch {
    shopIds = [];
  }
  return {
    id: text(row.id) ?? '',
    title: filled(row.title) ?? filled(row.code) ?? 'Remise',
    code: text(row.code),
    type: text(row.discount_type),
    value: numberOrNull(row.discount_value) ?? 0,
    shopIds,
  };
}

function taxFromRow(row: Record<string, unknown>): Tax {
  return {
    id: text(row.id) ?? '',
    name: filled(row.name) ?? 'Taxe',
    rate: numberOrNull(row.rate),
    fixedAmount: numberOrNull(row.fixed_amount),
    isWithholding: row.is_withholding === 1,
  };
}

const SHOPS_SQL = `SELECT id, company_id, name, currency_code, currency_name FROM shops
  WHERE company_id = ? AND _deleted = 0 ORDER BY name`;

// Only when the company has no shop row at all, deleted ones included: a shop deleted on the
// platform must not come back under a made-up name. A product's shops are its own and those
// it is linked to, as the catalogue's shop filter reads them.
const DERIVED_SHOPS_SQL = `SELECT shop_id, MAX(currency) AS currency FROM (
    SELECT p.shop_id AS shop_id, p.currency AS currency FROM products p WHERE p._deleted = 0
    UNION ALL
    SELECT ps.shop_id, p.currency FROM product_shops ps JOIN products p ON p.id = ps.product_id
      WHERE p._deleted = 0)
  WHERE shop_id IS NOT NULL AND shop_id <> '' AND shop_id <> ?
    AND NOT EXISTS (SELECT 1 FROM shops WHERE company_id = ?)
  GROUP BY shop_id ORDER BY shop_id`;

const ACCOUNTS_SQL = `SELECT id, company_id, shop_id, label, type, currency_code
  FROM treasury_accounts WHERE company_id = ? AND _deleted = 0 ORDER BY label`;

const DISCOUNTS_SQL = `SELECT d.id, d.title, d.code, d.discount_type, d.discount_value,
    (SELECT json_group_array(ds.shop_id) FROM discount_shops ds WHERE ds.discount_id = d.id)
      AS shop_ids
  FROM discounts d
  WHERE d.company_id = ? AND d._deleted = 0 AND d.active = 1 AND d.public_status = 'published'
    AND (d.start_date IS NULL OR d.start_date <= ?) AND (d.end_date IS NULL OR d.end_date >= ?)
  ORDER BY d.title`;

const TAXES_SQL = `SELECT id, name, rate, fixed_amount, is_withholding FROM taxes
  WHERE company_id = ? AND _deleted = 0 AND is_active = 1
  ORDER BY COALESCE(tax_order, 0), name`;

export async function loadReferenceData(
  db: LocalDatabase,
  companyId: string,
  now: number = Date.now(),
): Promise<ReferenceData> {
  const listed = db.select<ShopRow>(SHOPS_SQL, [companyId]);
  // Deriving reads every product (a quarter of a second at 100,000 of them, on the till's way to
  // its first tiles): only a company without live shops needs it.
  const deriving = listed.then((rows) =>
    rows.length > 0 ? [] : db.select<DerivedShopRow>(DERIVED_SHOPS_SQL, [companyId, companyId]),
  );
  // Customers are not among the lists: the picker reads the few it shows when it is open.
  const [shops, derived, accounts, discounts, taxes] = await Promise.all([
    listed,
    deriving,
    db.select(ACCOUNTS_SQL, [companyId]),
    db.select(DISCOUNTS_SQL, [companyId, now, now]),
    db.select(TAXES_SQL, [companyId]),
  ]);
  return {
    shops: shops.length > 0 ? shops.map(shopFromRow) : derivedShops(derived, companyId),
    treasuryAccounts: accounts.map(accountFromRow),
    discounts: discounts.map(discountFromRow),
    taxes: taxes.map(taxFromRow),
  };
}
