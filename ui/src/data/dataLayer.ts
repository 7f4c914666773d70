import { uuidv7 } from './ids';
import type { LocalDatabase, SqlRow } from './localDatabase';
import { outboxInsert } from './outbox';
import {
  orderOf,
  pageOf,
  whereOf,
  type ListQuery,
  type ListResult,
  type ListShape,
} from './listQuery';
import {
  companyRecord,
  customerRecord,
  discountRecord,
  productRecord,
  shopRecord,
  taxRecord,
  userRecord,
  type CompanyRecord,
  type CustomerRecord,
  type DiscountRecord,
  type ProductRecord,
  type ShopRecord,
  type TaxRecord,
  type UserRecord,
} from './records';

export interface Repository<R, F> {
  list(query?: ListQuery<F>): Promise<ListResult<R>>;
  get(id: string): Promise<R | null>;
}

export type CompanyFilters = Record<string, never>;
export interface CustomerFilters {
  companyId?: string;
  type?: string;
}
export interface DiscountFilters {
  companyId?: string;
  active?: boolean;
}
export interface ProductFilters {
  shopId?: string;
  isActive?: boolean;
}
export interface ShopFilters {
  companyId?: string;
}
export interface TaxFilters {
  companyId?: string;
  isActive?: boolean;
}
export interface UserFilters {
  companyId?: string;
  role?: string;
}

export interface ProductInput {
  shopId?: string | null;
  title?: string | null;
  description?: string | null;
  price?: number | null;
  currency?: string | null;
  sku?: string | null;
  barcode?: string | null;
  isActive?: boolean;
}

// Only what the update statement writes and its operation carries may be patched, so that the
// record returned never claims a change that was not stored.
export type ProductPatch = Partial<
  Pick<ProductRecord, 'title' | 'description' | 'sku' | 'price' | 'isActive'>
>;

const PATCHABLE = ['title', 'description', 'sku', 'price', 'isActive'] as const;

export interface ProductRepository extends Repository<ProductRecord, ProductFilters> {
  create(input: ProductInput): Promise<ProductRecord>;
  update(id: string, patch: ProductPatch): Promise<ProductRecord>;
  delete(id: string): Promise<void>;
}

export interface DataLayer {
  products: ProductRepository;
  customers: Repository<CustomerRecord, CustomerFilters>;
  shops: Repository<ShopRecord, ShopFilters>;
  discounts: Repository<DiscountRecord, DiscountFilters>;
  taxes: Repository<TaxRecord, TaxFilters>;
  users: Repository<UserRecord, UserFilters>;
  companies: Repository<CompanyRecord, CompanyFilters>;
}

const id = { column: 'company_id', kind: 'text' } as const;

const SPECS = {
  companies: {
    table: 'companies',
    filters: {},
    search: ['name'],
    sortable: ['name', 'created_at', 'updated_at'],
    defaultOrder: 'name ASC',
  },
  customers: {
    table: 'customers',
    filters: { companyId: id, type: { column: 'type', kind: 'text' } },
    search: ['name', 'phone', 'email'],
    sortable: ['name', 'created_at', 'updated_at'],
    defaultOrder: 'name ASC',
  },
  discounts: {
    table: 'discounts',
    filters: { companyId: id, active: { column: 'active', kind: 'flag' } },
    search: ['code', 'title'],
    sortable: ['code', 'title', 'created_at', 'updated_at'],
    defaultOrder: 'code ASC',
  },
  products: {
    table: 'products',
    filters: {
      shopId: { column: 'shop_id', kind: 'text' },
      isActive: { column: 'is_active', kind: 'flag' },
    },
    search: ['title'],
    sortable: ['title', 'price', 'created_at', 'updated_at'],
    defaultOrder: 'title ASC',
  },
  shops: {
    table: 'shops',
    filters: { companyId: id },
    search: ['name', 'slug'],
    sortable: ['name', 'created_at', 'updated_at'],
    defaultOrder: 'name ASC',
  },
  taxes: {
    table: 'taxes',
    filters: { companyId: id, isActive: { column: 'is_active', kind: 'flag' } },
    search: ['name', 'code'],
    sortable: ['name', 'tax_order', 'created_at', 'updated_at'],
    defaultOrder: 'tax_order ASC, name ASC',
  },
  users: {
    table: 'users',
    filters: { companyId: id, role: { column: 'role', kind: 'text' } },
    search: ['name', 'email'],
    sortable: ['name', 'created_at', 'updated_at'],
    defaultOrder: 'name ASC',
  },
} satisfies Record<keyof DataLayer, ListShape>;

function repository<R, F>(
  db: LocalDatabase,
  shape: ListShape,
  toRecord: (row: SqlRow) => R,
): Repository<R, F> {
  return {
    async list(query = {}) {
      const { where, values } = whereOf(shape, query);
      const { page, perPage } = pageOf(query.pagination);
      const [rows, counted] = await Promise.all([
        db.select(
          `SELECT * FROM ${shape.table} WHERE ${where} ORDER BY ${orderOf(shape, query.sort)} LIMIT ? OFFSET ?`,
          [...values, perPage, (page - 1) * perPage],
        ),
        db.select<{ total: number }>(
          `SELECT COUNT(*) AS total FROM ${shape.table} WHERE ${where}`,
          values,
        ),
      ]);
      return { items: rows.map(toRecord), total: counted[0]?.total ?? 0, page, perPage };
    },
    async get(id) {
      const rows = await db.select(`SELECT * FROM ${shape.table} WHERE id = ? AND _deleted = 0`, [
        id,
      ]);
      return rows.length > 0 ? toRecord(rows[0]) : null;
    },
  };
}

const empty = <T>(v: T | null | undefined): T | null =>
  v === undefined || v === null || (v as unknown) === '' ? null : v;

export function productPayload(record: ProductRecord): string {
  return JSON.stringify({
    title: empty(record.title),
    description: empty(record.description),
    sku: empty(record.sku),
    is_active: record.isActive ? 1 : 0,
    price: empty(record.price),
  });
}

function productRepository(db: LocalDatabase): ProductRepository {
  const base = repository<ProductRecord, ProductFilters>(db, SPECS.products, productRecord);

  // The operation goes for the company whose cache holds the product.
  const queue = (entityId: string, opType: string, payload: string | null, now: number) => {
    const { query, values } = outboxInsert({
      opId: uuidv7(now),
      entity: 'products',
      entityId,
      opType,
      payload,
      createdAt: now,
    });
    return db.execute(query, values);
  };

  return {
    ...base,

    async create(input) {
      const now = Date.now();
      const record: ProductRecord = {
        id: uuidv7(now),
        shopId: input.shopId ?? '',
        title: input.title ?? null,
        description: input.description ?? null,
        price: input.price ?? null,
        currency: input.currency ?? null,
        sku: input.sku ?? null,
        barcode: input.barcode ?? null,
        isActive: input.isActive ?? true,
        createdAt: now,
        updatedAt: now,
        pendingSync: true,
      };
      await queue(record.id, 'create', productPayload(record), now);
      await db.execute(
        'INSERT INTO products (id, shop_id, title, description, price, currency, sku, barcode, is_active, ' +
          "created_at, updated_at, _local_updated_at, _sync_status, _deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', 0)",
        [
          record.id,
          record.shopId,
          record.title,
          record.description,
          record.price,
          record.currency,
          record.sku,
          record.barcode,
          record.isActive ? 1 : 0,
          now,
          now,
          now,
        ],
      );
      return record;
    },

    async update(id, patch) {
      const current = await base.get(id);
      if (!current) throw new Error(`Cannot update product ${id}: not found.`);
      const now = Date.now();
      const changes = Object.fromEntries(
        PATCHABLE.filter((key) => patch[key] !== undefined).map((key) => [key, patch[key]]),
      );
      const next: ProductRecord = { ...current, ...changes, id, updatedAt: now, pendingSync: true };
      await queue(id, 'update', productPayload(next), now);
      await db.execute(
        'UPDATE products SET title = ?, description = ?, sku = ?, price = ?, is_active = ?, ' +
          "updated_at = ?, _local_updated_at = ?, _sync_status = 'pending' WHERE id = ?",
        [next.title, next.description, next.sku, next.price, next.isActive ? 1 : 0, now, now, id],
      );
      return next;
    },

    async delete(id) {
      const now = Date.now();
      await queue(id, 'delete', null, now);
      await db.execute(
        "UPDATE products SET _deleted = 1, _local_updated_at = ?, _sync_status = 'pending' WHERE id = ?",
        [now, id],
      );
    },
  };
}

// The repositories over an already opened database.
export function createDataLayer(db: LocalDatabase): DataLayer {
  return {
    products: productRepository(db),
    customers: repository(db, SPECS.customers, customerRecord),
    shops: repository(db, SPECS.shops, shopRecord),
    discounts: repository(db, SPECS.discounts, discountRecord),
    taxes: repository(db, SPECS.taxes, taxRecord),
    users: repository(db, SPECS.users, userRecord),
    companies: repository(db, SPECS.companies, companyRecord),
  };
}
