// The handlers of the reference data: plain rows, plus the shop links of discounts and the
// product links of collections.
import {
  flag,
  idList,
  jsonArray,
  jsonObject,
  number,
  text,
  textOrEmpty,
  textOrNull,
} from './convert';
import { defineHandler, linkTable } from './handler';

export const companiesHandler = defineHandler('companies', {
  table: 'companies',
  columns: {
    name: text,
    currency_code: text,
    currency_name: text,
    description: text,
    type: text,
    handle: text,
    company_code: text,
    logo_url: text,
    created_at: number,
    updated_at: number,
    variables: jsonObject,
    settings: jsonObject,
  },
});

export const usersHandler = defineHandler('users', {
  table: 'users',
  columns: {
    company_id: textOrEmpty,
    first_name: text,
    last_name: text,
    name: text,
    email: text,
    phone: text,
    role: text,
    created_at: number,
    updated_at: number,
    permissions: jsonArray,
  },
});

export const shopsHandler = defineHandler('shops', {
  table: 'shops',
  columns: {
    company_id: textOrEmpty,
    name: text,
    slug: text,
    description: text,
    currency_code: text,
    currency_name: text,
    created_at: number,
    updated_at: number,
  },
});

export const treasuryAccountsHandler = defineHandler('treasury_accounts', {
  table: 'treasury_accounts',
  columns: {
    company_id: textOrEmpty,
    shop_id: textOrNull,
    label: (_, s) => text(s.label) ?? text(s.name) ?? '',
    type: textOrNull,
    accounting_account_code: textOrNull,
    currency_code: textOrNull,
    created_at: number,
    updated_at: number,
  },
});

export const taxesHandler = defineHandler('taxes', {
  table: 'taxes',
  columns: {
    company_id: textOrEmpty,
    name: text,
    code: text,
    rate: number,
    fixed_amount: number,
    is_active: flag,
    tax_order: number,
    is_withholding: flag,
    created_at: number,
    updated_at: number,
  },
});

const discountShops = linkTable('discount_shops', 'discount_id', 'shop_id');

export const discountsHandler = defineHandler('discounts', {
  table: 'discounts',
  columns: {
    company_id: textOrEmpty,
    code: text,
    title: text,
    description: text,
    discount_type: text,
    discount_value: number,
    requirement_type: text,
    requirement_value: number,
    active: flag,
    start_date: number,
    end_date: number,
    created_at: number,
    updated_at: number,
    public_status: (v) => text(v) ?? 'published',
    application_strategy: text,
  },
  extraKinds: discountShops.kinds,
  afterUpsert: (id, s) => discountShops.replace(id, idList(s.shop_ids)),
  afterDelete: (id) => [discountShops.clear(id)],
});

const collectionProducts = linkTable('product_collections', 'collection_id', 'product_id');

export const collectionsHandler = defineHandler('collections', {
  table: 'collections',
  columns: {
    company_id: textOrEmpty,
    title: text,
    handle: text,
    parent_collection_id: text,
    image_url: text,
    created_at: number,
    updated_at: number,
  },
  extraKinds: collectionProducts.kinds,
  afterDelete: (id) => [collectionProducts.clear(id)],
});

export const customersHandler = defineHandler('customers', {
  table: 'customers',
  columns: {
    company_id: textOrEmpty,
    first_name: text,
    last_name: text,
    name: text,
    email: text,
    phone: text,
    company_name: text,
    type: text,
    created_at: number,
    updated_at: number,
  },
});
