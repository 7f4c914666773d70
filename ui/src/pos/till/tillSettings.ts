import type { LocalDatabase } from '../../data';
import type { TillSettings } from '../types';

export const EMPTY_TILL_SETTINGS: TillSettings = {
  variables: null,
  settings: null,
  // Nothing is granted before the user's row has been read.
  permissions: [],
};

function jsonObject(value: unknown): Record<string, unknown> | null {
  if (typeof value !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

// Null grants everything, so it is kept for the one case the platform means it: a synced user
// whose permissions column is empty (an owner). A user not synced yet, or a list that cannot be
// read, grants nothing: a damaged row must not open the cash drawer.
export function permissionsFromRow(row: { permissions: unknown } | undefined): string[] | null {
  if (!row) return [];
  if (row.permissions === null || row.permissions === undefined) return null;
  if (typeof row.permissions !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(row.permissions);
    if (!Array.isArray(parsed)) return [];
    return parsed
      .map((p) => (typeof p === 'string' ? p : typeof p === 'number' ? String(p) : null))
      .filter((p): p is string => p !== null);
  } catch {
    return [];
  }
}

export async function loadTillSettings(
  db: LocalDatabase,
  companyId: string,
  userId: string | null,
): Promise<TillSettings> {
  const [companies, users] = await Promise.all([
    db.select<{ variables: unknown; settings: unknown }>(
      'SELECT variables, settings FROM companies WHERE id = ? AND _deleted = 0',
      [companyId],
    ),
    userId
      ? db.select<{ permissions: unknown }>(
          'SELECT permissions FROM users WHERE id = ? AND _deleted = 0',
          [userId],
        )
      : Promise.resolve([]),
  ]);
  const company = companies[0];
  return {
    variables: jsonObject(company?.variables),
    settings: jsonObject(company?.settings),
    permissions: permissionsFromRow(users[0]),
  };
}

const split = (permission: string): [string, string] => {
  const dot = permission.indexOf('.');
  return dot < 0 ? [permission, ''] : [permission.slice(0, dot), permission.slice(dot + 1)];
};

export function hasPermission(list: string[] | null, permission: string): boolean {
  if (list === null || list.includes('*')) return true;
  const [module, action] = split(permission);
  return list.some((entry) => {
    const [m, a] = split(entry);
    return m === module && (a === '*' || a === action);
  });
}

export interface TillFlags {
  allowNegativeStock: boolean;
  showQrCodeOnInvoice: boolean;
  autoAssignProfessional: boolean;
  cashControlEnabled: boolean;
}

export function tillFlags({ variables, settings }: TillSettings): TillFlags {
  const order = variables?.order;
  const o = order !== null && typeof order === 'object' ? (order as Record<string, unknown>) : {};
  return {
    allowNegativeStock: o.allow_negative_stocks === true,
    showQrCodeOnInvoice: o.show_qrcode_on_invoice !== false,
    autoAssignProfessional:
      o.allow_automaticaly_assign_professional === true && o.allow_service_hours_overflow === true,
    // The dotted key itself: a nested `cash_control` object is another setting.
    cashControlEnabled: settings?.['cash_control.enabled'] === true,
  };
}
