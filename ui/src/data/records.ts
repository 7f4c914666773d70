// Camel-case views of the mirrored tables' rows, as the screens read them.
import type { SqlRow } from './localDatabase';

export interface CompanyRecord {
  id: string;
  name: string | null;
  currencyCode: string | null;
  currencyName: string | null;
  description: string | null;
  type: string | null;
  handle: string | null;
  companyCode: string | null;
  logoUrl: string | null;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface CustomerRecord {
  id: string;
  companyId: string;
  firstName: string | null;
  lastName: string | null;
  name: string | null;
  email: string | null;
  phone: string | null;
  companyName: string | null;
  type: string | null;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface DiscountRecord {
  id: string;
  companyId: string;
  code: string | null;
  title: string | null;
  description: string | null;
  discountType: string | null;
  discountValue: number | null;
  requirementType: string | null;
  requirementValue: number | null;
  active: boolean;
  startDate: number | null;
  endDate: number | null;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface ProductRecord {
  id: string;
  shopId: string;
  title: string | null;
  description: string | null;
  price: number | null;
  currency: string | null;
  sku: string | null;
  barcode: string | null;
  isActive: boolean;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface ShopRecord {
  id: string;
  companyId: string;
  name: string | null;
  slug: string | null;
  description: string | null;
  currencyCode: string | null;
  currencyName: string | null;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface TaxRecord {
  id: string;
  companyId: string;
  name: string | null;
  code: string | null;
  rate: number | null;
  fixedAmount: number | null;
  isActive: boolean;
  taxOrder: number | null;
  isWithholding: boolean;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

export interface UserRecord {
  id: string;
  companyId: string;
  firstName: string | null;
  lastName: string | null;
  name: string | null;
  email: string | null;
  phone: string | null;
  role: string | null;
  createdAt: number | null;
  updatedAt: number | null;
  pendingSync: boolean;
}

const text = (v: unknown): string | null =>
  typeof v === 'string' ? v : v == null ? null : String(v);
const num = (v: unknown): number | null => (typeof v === 'number' ? v : null);
const flag = (v: unknown): boolean => v === 1;
const pending = (row: SqlRow): boolean => row._sync_status != null && row._sync_status !== 'synced';

export function companyRecord(r: SqlRow): CompanyRecord {
  return {
    id: String(r.id),
    name: text(r.name),
    currencyCode: text(r.currency_code),
    currencyName: text(r.currency_name),
    description: text(r.description),
    type: text(r.type),
    handle: text(r.handle),
    companyCode: text(r.company_code),
    logoUrl: text(r.logo_url),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function customerRecord(r: SqlRow): CustomerRecord {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ''),
    firstName: text(r.first_name),
    lastName: text(r.last_name),
    name: text(r.name),
    email: text(r.email),
    phone: text(r.phone),
    companyName: text(r.company_name),
    type: text(r.type),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function discountRecord(r: SqlRow): DiscountRecord {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ''),
    code: text(r.code),
    title: text(r.title),
    description: text(r.description),
    discountType: text(r.discount_type),
    discountValue: num(r.discount_value),
    requirementType: text(r.requirement_type),
    requirementValue: num(r.requirement_value),
    active: flag(r.active),
    startDate: num(r.start_date),
    endDate: num(r.end_date),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function productRecord(r: SqlRow): ProductRecord {
  return {
    id: String(r.id),
    shopId: String(r.shop_id ?? ''),
    title: text(r.title),
    description: text(r.description),
    price: num(r.price),
    currency: text(r.currency),
    sku: text(r.sku),
    barcode: text(r.barcode),
    isActive: flag(r.is_active),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function shopRecord(r: SqlRow): ShopRecord {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ''),
    name: text(r.name),
    slug: text(r.slug),
    description: text(r.description),
    currencyCode: text(r.currency_code),
    currencyName: text(r.currency_name),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function taxRecord(r: SqlRow): TaxRecord {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ''),
    name: text(r.name),
    code: text(r.code),
    rate: num(r.rate),
    fixedAmount: num(r.fixed_amount),
    isActive: flag(r.is_active),
    taxOrder: num(r.tax_order),
    isWithholding: flag(r.is_withholding),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}

export function userRecord(r: SqlRow): UserRecord {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ''),
    firstName: text(r.first_name),
    lastName: text(r.last_name),
    name: text(r.name),
    email: text(r.email),
    phone: text(r.phone),
    role: text(r.role),
    createdAt: num(r.created_at),
    updatedAt: num(r.updated_at),
    pendingSync: pending(r),
  };
}
