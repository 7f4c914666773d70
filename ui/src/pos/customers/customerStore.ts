// Customers at the till: the platform's search, the local copies of what it finds, and the
// customers created here, written with their outbox operation.

import type { AdminRequest } from '../../lib/adminRequest';
import { outboxInsert, uuidv7, type LocalDatabase } from '../../data';
import type { CartCustomer } from '../types';
import { newUlid } from '../../data/ulid';
import { REMOTE_COUNT, remoteCustomer } from './customerRules';

export async function searchRemoteCustomers(
  admin: AdminRequest,
  query: string,
  count = REMOTE_COUNT,
): Promise<CartCustomer[]> {
  const body = await admin('/customers', {
    query: {
      page: 1,
      per_page: count,
      'filter[search]': query,
      sort: 'last_name,first_name,phone,-orders_count',
    },
  });
  const data = (body as { data?: unknown } | null)?.data;
  return Array.isArray(data) ? data.map(remoteCustomer).filter((c) => c !== null) : [];
}

// Copies of the platform's customers, so that an order can name them offline. A row already
// here is left as it is: the pull keeps it current, and a local one may not be pushed yet.
export async function rememberCustomers(
  db: LocalDatabase,
  companyId: string,
  customers: readonly CartCustomer[],
  now: number = Date.now(),
): Promise<void> {
  if (customers.length === 0) return;
  await db.batch([
    {
      query:
        'INSERT OR IGNORE INTO customers (id, company_id, first_name, last_name, name, email, ' +
        'phone, company_name, type, created_at, updated_at, _server_updated_at, ' +
        "_local_updated_at, _sync_status, _deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', 0)",
      rows: customers.map((c) => [
        c.id,
        companyId,
        c.firstName ?? null,
        c.lastName ?? null,
        c.name,
        c.email,
        c.phone,
        c.companyName ?? null,
        c.type ?? null,
        now,
        now,
        now,
        now,
      ]),
    },
  ]);
}

export interface NewCustomerInput {
  name: string;
  email: string;
  phone: string;
}

// The row and its operation in one transaction: a crash between the two would leave either a
// customer the platform never hears of, or an operation for a row that does not exist.
export async function createCustomer(
  db: LocalDatabase,
  companyId: string,
  input: NewCustomerInput,
  now: number = Date.now(),
): Promise<CartCustomer> {
  const customer: CartCustomer = {
    id: newUlid(now),
    name: input.name.trim(),
    email: input.email.trim() || null,
    phone: input.phone.trim() || null,
  };
  const payload = {
    id: customer.id,
    company_id: companyId,
    name: customer.name,
    email: customer.email,
    phone: customer.phone,
    type: 'individual',
  };
  await db.batch([
    {
      query:
        'INSERT INTO customers (id, company_id, name, email, phone, type, created_at, ' +
        "updated_at, _local_updated_at, _sync_status, _deleted) VALUES (?, ?, ?, ?, ?, 'individual', ?, ?, ?, 'pending', 0)",
      values: [
        customer.id,
        companyId,
        customer.name,
        customer.email,
        customer.phone,
        now,
        now,
        now,
      ],
    },
    outboxInsert({
      opId: uuidv7(now),
      entity: 'customers',
      entityId: customer.id,
      opType: 'create',
      payload: JSON.stringify(payload),
      createdAt: now,
      companyId,
    }),
  ]);
  return customer;
}
