// The picker's rules, free of React: which local customers match a query, and how a customer
// found on the platform becomes one of the till's.

import type { CartCustomer } from '../types';

export const PICKER_LIMIT = 100;
export const REMOTE_MIN_QUERY = 2;
export const REMOTE_DELAY_MS = 350;
export const REMOTE_COUNT = 10;

export const WALK_IN = 'Client de passage';

// Lower-cased name, e-mail and phone of each customer, kept apart by a separator no query
// holds, so that a match never spans two fields. Built once per list, not per keystroke.
export function searchKeys(customers: readonly CartCustomer[]): string[] {
  return customers.map((c) => [c.name, c.email ?? '', c.phone ?? ''].join('\u0000').toLowerCase());
}

// The customers whose name, e-mail or phone contains the trimmed query, in list order, at most
// `limit`; all of them (up to the limit) for an empty query.
export function filterCustomers(
  customers: readonly CartCustomer[],
  keys: readonly string[],
  query: string,
  limit = PICKER_LIMIT,
): CartCustomer[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return customers.slice(0, limit);
  const out: CartCustomer[] = [];
  for (let i = 0; i < customers.length && out.length < limit; i++) {
    if (keys[i].includes(needle)) out.push(customers[i]);
  }
  return out;
}

export function contactLine(c: CartCustomer): string {
  return [c.phone, c.email].filter((v) => v).join(' · ');
}

const text = (v: unknown): string | null =>
  typeof v === 'string' ? (v.trim() === '' ? null : v) : typeof v === 'number' ? String(v) : null;

// One customer of the platform's search as the till keeps it.
export function remoteCustomer(raw: unknown): CartCustomer | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const id = text(r.id);
  if (!id) return null;
  const firstName = text(r.first_name);
  const lastName = text(r.last_name);
  const companyName = text(r.company_name);
  const email = text(r.email);
  const phone = text(r.phone);
  const joined = [firstName, lastName].filter((v) => v).join(' ');
  return {
    id,
    name: companyName || joined || email || phone || 'Client',
    email,
    phone,
    firstName,
    lastName,
    companyName,
    type: text(r.type),
  };
}

// The list grown by what was found: customers already in it stay as they are.
export function withDiscovered(
  list: readonly CartCustomer[],
  found: readonly CartCustomer[],
): CartCustomer[] {
  const known = new Set(list.map((c) => c.id));
  const added = found.filter((c) => !known.has(c.id) && known.add(c.id));
  return added.length === 0 ? (list as CartCustomer[]) : [...list, ...added];
}
