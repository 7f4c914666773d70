// The picker's rules, free of React: which local customers match a query, and how a customer
// found on the platform becomes one of the till's.

import type { CartCustomer } from '../types';

export const PICKER_LIMIT = 100;
export const REMOTE_MIN_QUERY = 2;
export const REMOTE_DELAY_MS = 350;
export const REMOTE_COUNT = 10;

export const WALK_IN = 'Client de passage';

// Whether a customer's name, e-mail or phone contains the needle (already trimmed and
// lower-cased; an empty one matches everyone). The three are kept apart by a separator no query
// holds, so that a match never spans two fields.
export function customerMatches(c: CartCustomer, needle: string): boolean {
  if (needle === '') return true;
  return [c.name, c.email ?? '', c.phone ?? ''].join('\u0000').toLowerCase().includes(needle);
}

// The customers added at this till since the list was last read from the store: created here
// (shown first, newest first) and found on the platform (shown last, in the order found).
export interface AddedCustomers {
  created: CartCustomer[];
  discovered: CartCustomer[];
}

export const NO_ADDED_CUSTOMERS: AddedCustomers = { created: [], discovered: [] };

// What the picker lists for a query: the created customers that match, the stored ones (already
// matched and in list order), then the discovered ones that match, each customer once, at most
// `limit`. The added customers are in the store too; until the next read of the list they keep
// the places they were given when added.
export function pickerList(
  added: AddedCustomers,
  stored: readonly CartCustomer[],
  query: string,
  limit = PICKER_LIMIT,
): CartCustomer[] {
  const needle = query.trim().toLowerCase();
  const seen = new Set<string>();
  const out: CartCustomer[] = [];
  const take = (c: CartCustomer) => {
    if (out.length < limit && !seen.has(c.id)) {
      seen.add(c.id);
      out.push(c);
    }
  };
  const addedIds = new Set([...added.created, ...added.discovered].map((c) => c.id));
  for (const c of added.created) if (customerMatches(c, needle)) take(c);
  for (const c of stored) if (!addedIds.has(c.id)) take(c);
  for (const c of added.discovered) if (customerMatches(c, needle)) take(c);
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
