// How the platform's loosely typed JSON snapshots become column values. A missing key, a null
// or a value of an unexpected type never fails a change: it turns into NULL, '', 0 or a default.

import type { SqlValue } from '../../data';

export type Snapshot = Record<string, unknown>;

export function isObject(value: unknown): value is Snapshot {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function text(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export function textOrEmpty(value: unknown): string {
  return text(value) ?? '';
}

// For columns where an empty text means "none".
export function textOrNull(value: unknown): string | null {
  const t = text(value);
  return t === '' ? null : t;
}

export function number(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

// Orders read their amounts and times this way: anything unusable is 0.
export function orderNumber(value: unknown): number {
  return number(value) ?? 0;
}

export function flag(value: unknown): 0 | 1 {
  return value === undefined || value === null || value === false || value === 0 || value === ''
    ? 0
    : 1;
}

export function jsonObject(value: unknown): string | null {
  return typeof value === 'object' && value !== null ? JSON.stringify(value) : null;
}

export function jsonArray(value: unknown): string | null {
  return Array.isArray(value) ? JSON.stringify(value) : null;
}

// `shop_ids`, `collection_ids`: the text of each element, without nulls and empty texts.
export function idList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map(text).filter((id): id is string => id !== null && id !== '');
}

export type Row = Record<string, SqlValue>;
