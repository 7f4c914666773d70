// The picker's customers, read from the store for each typed text: filtered and capped in SQL,
// so that a company with tens of thousands of customers never has them all in memory.

import type { LocalDatabase } from '../../data';
import type { CartCustomer } from '../types';
import { customerMatches, PICKER_LIMIT } from './customerRules';

// Both expressions are those of the index `idx_customers_picker`, character for character in
// meaning: SQLite uses an index's expression only for the same expression.
const LIST_ORDER = 'COALESCE(name, company_name, last_name, first_name)';
const JS_WHITESPACE =
  'char(9, 10, 11, 12, 13, 32, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, ' +
  '8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288, 65279)';
const SEARCHED_TEXT =
  "(COALESCE(name, '') || char(31) || COALESCE(first_name, '') || ' ' || COALESCE(last_name, '') " +
  "|| char(31) || COALESCE(email, '') || char(31) || COALESCE(phone, '') || char(31) " +
  "|| CASE WHEN trim(COALESCE(name, '') || COALESCE(first_name, '') || COALESCE(last_name, ''), " +
  `${JS_WHITESPACE}) = '' THEN 'Client' ELSE '' END)`;

const text = (value: unknown): string | null =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : null;
const filled = (value: unknown): string | null => {
  const t = text(value);
  return t && t.trim() !== '' ? t : null;
};

// A customer row as the till shows it: its name, else first and last name, else "Client".
export function customerFromRow(row: Record<string, unknown>): CartCustomer {
  const joined = [filled(row.first_name), filled(row.last_name)].filter(Boolean).join(' ');
  return {
    id: text(row.id) ?? '',
    name: filled(row.name) ?? (joined || 'Client'),
    email: text(row.email),
    phone: text(row.phone),
  };
}

// SQLite's LIKE ignores the case of ASCII letters only, where the picker ignores the case of
// every letter ("É" finds "é"). Each other character of the text stands as "_" (any one
// character) in the pattern: the statement then lets through every customer the picker would
// show, and a few more, which the exact rule drops afterwards.
export function likePattern(needle: string): string {
  let pattern = '';
  for (const ch of needle) {
    if (ch.codePointAt(0)! > 0x7f) pattern += '_';
    else pattern += ch === '%' || ch === '_' || ch === '\\' ? `\\${ch}` : ch;
  }
  return `%${pattern}%`;
}

// The company's live customers whose name, e-mail or phone contains the trimmed text (case
// ignored; all of them for an empty text), in list order, at most `limit`.
export async function findCustomers(
  db: LocalDatabase,
  companyId: string,
  query: string,
  limit: number = PICKER_LIMIT,
): Promise<CartCustomer[]> {
  const needle = query.trim().toLowerCase();
  const filter = needle === '' ? '' : ` AND ${SEARCHED_TEXT} LIKE ? ESCAPE '\\'`;
  const sql =
    'SELECT id, name, first_name, last_name, email, phone FROM customers ' +
    `WHERE company_id = ? AND _deleted = 0${filter} ORDER BY ${LIST_ORDER}, id LIMIT ? OFFSET ?`;
  // The statement lets through a few rows the exact rule then drops (see `likePattern`): a page
  // can hold fewer matches than rows, and the next page is read then.
  const page = Math.max(limit, 1);
  const found: CartCustomer[] = [];
  for (let offset = 0; found.length < limit; offset += page) {
    const values: (string | number)[] = [companyId];
    if (needle !== '') values.push(likePattern(needle));
    values.push(page, offset);
    const rows = await db.select<Record<string, unknown>>(sql, values);
    for (const row of rows) {
      const customer = customerFromRow(row);
      if (customerMatches(customer, needle)) found.push(customer);
      if (found.length === limit) break;
    }
    if (rows.length < page) break;
  }
  return found;
}

// Which of these customer ids the company has live in the store.
export async function liveCustomerIds(
  db: LocalDatabase,
  companyId: string,
  ids: readonly string[],
): Promise<Set<string>> {
  if (ids.length === 0) return new Set();
  const rows = await db.select<{ id: string }>(
    'SELECT id FROM customers WHERE company_id = ? AND _deleted = 0 ' +
      'AND id IN (SELECT value FROM json_each(?))',
    [companyId, JSON.stringify(ids)],
  );
  return new Set(rows.map((r) => r.id));
}
