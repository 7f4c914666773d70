import type { SqlValue } from './localDatabase';

export interface SortEntry {
  field: string;
  direction?: string;
}

export interface Pagination {
  page?: number;
  perPage?: number;
}

export interface ListQuery<F = Record<string, unknown>> {
  search?: string;
  filters?: F;
  sort?: SortEntry[];
  pagination?: Pagination;
}

export interface ListResult<R> {
  items: R[];
  total: number;
  page: number;
  perPage: number;
}

// How one repository's list is shaped: every name here is a fixed identifier, never user text.
export interface ListShape {
  table: string;
  // filter key → column; 'text' filters apply to non-empty strings, 'flag' filters to booleans
  filters: Record<string, { column: string; kind: 'text' | 'flag' }>;
  search: string[];
  sortable: string[];
  defaultOrder: string;
}

export const DEFAULT_PER_PAGE = 50;
export const MAX_PER_PAGE = 200;

const given = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);

export function pageOf(pagination: Pagination | undefined): { page: number; perPage: number } {
  const page = given(pagination?.page) ? Math.max(1, Math.trunc(pagination.page)) : 1;
  const perPage = given(pagination?.perPage)
    ? Math.min(MAX_PER_PAGE, Math.max(1, Math.trunc(pagination.perPage)))
    : DEFAULT_PER_PAGE;
  return { page, perPage };
}

export function whereOf(
  shape: ListShape,
  query: { search?: string; filters?: unknown },
): { where: string; values: SqlValue[] } {
  const conditions = ['_deleted = 0'];
  const values: SqlValue[] = [];
  const filters = (query.filters ?? {}) as Record<string, unknown>;
  for (const [key, { column, kind }] of Object.entries(shape.filters)) {
    const value = filters[key];
    if (kind === 'text' && typeof value === 'string' && value !== '') {
      conditions.push(`${column} = ?`);
      values.push(value);
    } else if (kind === 'flag' && typeof value === 'boolean') {
      conditions.push(`${column} = ?`);
      values.push(value ? 1 : 0);
    }
  }
  if (typeof query.search === 'string' && query.search !== '') {
    // Wildcards the user types stay wildcards: "%" widens the search, it cannot break it.
    conditions.push(`(${shape.search.map((c) => `${c} LIKE ?`).join(' OR ')})`);
    for (let i = 0; i < shape.search.length; i++) values.push(`%${query.search}%`);
  }
  return { where: conditions.join(' AND '), values };
}

export function orderOf(shape: ListShape, sort: SortEntry[] | undefined): string {
  const terms = (sort ?? [])
    .filter((s) => typeof s?.field === 'string' && shape.sortable.includes(s.field))
    .map((s) => `${s.field} ${s.direction === 'desc' ? 'DESC' : 'ASC'}`);
  return terms.length > 0 ? terms.join(', ') : shape.defaultOrder;
}
