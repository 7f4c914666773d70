// The shift report's figures, read from the local store alone: the till's own sales of one
// company, shop and device over a period, through the ledger the sale writes beside its order.
// Every sum is taken in SQL over the amounts as the sales stored them; only their display
// rounds.
import type { LocalDatabase, SqlValue } from '../../data';

export interface ReportScope {
  companyId: string;
  shopId: string;
  deviceCode: string;
  // Milliseconds since the epoch, `from` included, `to` excluded.
  from: number;
  to: number;
}

export interface ReportTax {
  name: string;
  rate: number | null;
  withholding: boolean;
  amount: number;
}

export interface ReportPayment {
  accountId: string | null;
  label: string;
  method: string;
  count: number;
  amount: number;
  received: number;
  change: number;
}

export interface UnsentSale {
  reference: string;
  // The platform's reason for a refused sale, or why the till held it back.
  reason: string | null;
}

export interface ShiftReport {
  salesCount: number;
  gross: number;
  discounts: number;
  taxes: ReportTax[];
  // Taxes of sales recorded before the till kept them one by one.
  otherTaxes: number;
  taxTotal: number;
  net: number;
  payments: ReportPayment[];
  paid: number;
  change: number;
  firstReference: string | null;
  lastReference: string | null;
  cashiers: string[];
  synced: number;
  pending: UnsentSale[];
  failed: UnsentSale[];
  held: UnsentSale[];
}

// The period's sales: ledger rows of the scope joined to their live orders. Cancelled orders
// and drafts are no sale; a draft cart never reaches the ledger at all. The ledger's period
// index leads (CROSS JOIN keeps that order: from the orders' side every order of the company
// would be read), and the period's rows are gathered once for the query's several reads.
const SALES =
  'WITH sales AS MATERIALIZED (SELECT l.offline_reference, l.sold_at, l.cashier_name, o.id, o.reference, ' +
  'o.subtotal, o.discount_total, o.tax_total, o.amount, o._sync_status, o._local_error ' +
  'FROM sale_ledger l CROSS JOIN orders o ON o.company_id = l.company_id AND json_valid(o.metadata) ' +
  // "+" drops the column's text affinity, which would keep the expression index unused.
  "AND json_extract(o.metadata, '$.offline_reference') = +l.offline_reference " +
  'WHERE l.company_id = ? AND l.shop_id = ? AND l.device_code = ? AND l.sold_at >= ? ' +
  "AND l.sold_at < ? AND o._deleted = 0 AND lower(o.status) NOT IN ('cancelled', 'canceled', " +
  "'draft')) ";

// A payment's figures as the till recorded them in its metadata; a payment without them was
// received exactly, with no change.
const RECEIVED =
  "CASE WHEN json_valid(p.metadata) THEN COALESCE(json_extract(p.metadata, '$.amount_received'), " +
  'p.amount) ELSE p.amount END';
const CHANGE =
  "CASE WHEN json_valid(p.metadata) THEN COALESCE(json_extract(p.metadata, '$.change_amount'), 0) " +
  'ELSE 0 END';

// A sale's place on its way to the platform. It is received once its order and every payment
// are; a refusal of either (a rejection or a conflict) is an error whose reason the outbox
// kept; a held sale is one the till keeps back as incomplete.
const REFUSED =
  "SELECT x.last_error FROM _outbox x WHERE x.status IN ('failed', 'conflict') AND (" +
  "(x.entity = 'orders' AND x.entity_id = s.id) OR (x.entity = 'payments' AND x.entity_id IN " +
  '(SELECT p.id FROM payments p WHERE p.order_id = s.id)))';
const STATE =
  "CASE WHEN s._local_error IS NOT NULL THEN 'held' " +
  `WHEN s._sync_status = 'error' OR EXISTS (${REFUSED}) OR EXISTS (SELECT 1 FROM payments p ` +
  "WHERE p.order_id = s.id AND p._deleted = 0 AND p._sync_status = 'error') THEN 'failed' " +
  "WHEN s._sync_status != 'synced' OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = s.id " +
  "AND p._deleted = 0 AND p._sync_status != 'synced') THEN 'pending' ELSE 'synced' END";
const REASON =
  `COALESCE(s._local_error, (${REFUSED} ` + "AND trim(COALESCE(x.last_error, '')) != '' LIMIT 1))";

// The report is one statement: the period's sales are gathered once and every part of the
// report is a branch of one compound select, told apart by `part` and sorted within it by `k1`
// and `k2`. A branch names only its own columns; the others are padded with NULL. Numbers stay
// SQLite's own values (JSON would cut a sum such as 17677.760000000002 to fifteen digits).
const PARTS = ['totals', 'tax', 'payment', 'cashier'] as const;

interface Branch {
  columns: Record<string, string>;
  k1?: string;
  k2?: string;
  tail: string;
}

const BRANCHES: Record<(typeof PARTS)[number], Branch> = {
  totals: {
    columns: {
      sales_count: 'COUNT(*)',
      gross: 'SUM(subtotal)',
      discounts: 'SUM(discount_total)',
      tax_total: 'SUM(tax_total)',
      net: 'SUM(amount)',
      // Sales recorded before the till kept each tax have only their total.
      other_taxes:
        'SUM(CASE WHEN NOT EXISTS (SELECT 1 FROM sale_ledger_taxes t WHERE t.company_id = ? ' +
        'AND t.offline_reference = sales.offline_reference) THEN tax_total ELSE 0 END)',
      paid:
        '(SELECT SUM(p.amount) FROM sales s CROSS JOIN payments p ON p.order_id = s.id ' +
        'AND p._deleted = 0)',
      change:
        `(SELECT SUM(${CHANGE}) FROM sales s CROSS JOIN payments p ON p.order_id = s.id ` +
        'AND p._deleted = 0)',
      first_reference:
        '(SELECT reference FROM sales ORDER BY sold_at ASC, offline_reference ASC LIMIT 1)',
      last_reference:
        '(SELECT reference FROM sales ORDER BY sold_at DESC, offline_reference DESC LIMIT 1)',
      synced: "(SELECT COUNT(*) FROM states WHERE state = 'synced')",
      // The sales not yet received, in the order sold, as one JSON text: they may be most of a
      // day's, and their texts are all JSON carries (no amount that it could round). The
      // ordered subquery feeds the aggregate in its order (SQLite does not flatten it there).
      unsent:
        '(SELECT json_group_array(json_array(reference, state, reason)) FROM (SELECT ' +
        `s.reference, s.state, ${REASON} AS reason FROM states s WHERE s.state != 'synced' ` +
        'ORDER BY s.sold_at, s.offline_reference))',
    },
    tail: 'FROM sales',
  },
  tax: {
    columns: {
      name: 't.name',
      rate: 't.rate',
      withholding: 't.is_withholding',
      amount: 'SUM(t.amount)',
    },
    k1: 't.is_withholding',
    k2: 'MIN(s.sold_at * 1000 + t.position)',
    tail:
      'FROM sales s JOIN sale_ledger_taxes t ON t.company_id = ? ' +
      'AND t.offline_reference = s.offline_reference GROUP BY t.name, t.rate, t.is_withholding',
  },
  payment: {
    columns: {
      account_id: 'p.treasury_account_id',
      label: "COALESCE(NULLIF(trim(p.treasury_account_label), ''), p.method)",
      method: 'p.method',
      count: 'COUNT(*)',
      amount: 'SUM(p.amount)',
      received: `SUM(${RECEIVED})`,
      change: `SUM(${CHANGE})`,
    },
    k1: 'MIN(p.created_at)',
    tail:
      'FROM sales s CROSS JOIN payments p ON p.order_id = s.id AND p._deleted = 0 ' +
      'GROUP BY p.treasury_account_id, label, p.method',
  },
  cashier: {
    columns: { name: 'trim(cashier_name)' },
    k1: 'MIN(sold_at)',
    tail: "FROM sales WHERE trim(COALESCE(cashier_name, '')) != '' GROUP BY trim(cashier_name)",
  },
};

const REPORT_COLUMNS = [...new Set(PARTS.flatMap((p) => Object.keys(BRANCHES[p].columns)))];

// Each sale's state is worked out once, for the count of those received and the list of the
// others.
const REPORT =
  SALES +
  ', states AS MATERIALIZED (SELECT s.id, s.reference, s.sold_at, s.offline_reference, ' +
  `s._local_error, ${STATE} AS state FROM sales s) ` +
  PARTS.map((part, i) => {
    const { columns, k1, k2, tail } = BRANCHES[part];
    const list = REPORT_COLUMNS.map((c) => `${columns[c] ?? 'NULL'} AS ${c}`).join(', ');
    return `SELECT ${i} AS part, ${k1 ?? 'NULL'} AS k1, ${k2 ?? 'NULL'} AS k2, ${list} ${tail}`;
  }).join(' UNION ALL ') +
  ' ORDER BY part, k1, k2';

type StateName = 'synced' | 'pending' | 'failed' | 'held';

interface ReportRow {
  part: number;
  sales_count: number;
  gross: number | null;
  discounts: number | null;
  tax_total: number | null;
  net: number | null;
  other_taxes: number | null;
  paid: number | null;
  change: number | null;
  first_reference: string | null;
  last_reference: string | null;
  synced: number | null;
  unsent: string | null;
  name: string;
  rate: number | null;
  withholding: number;
  amount: number;
  account_id: string | null;
  label: string;
  method: string;
  count: number;
  received: number;
}

// The values every read of the period starts with, in the order its statements name them.
function scopeValues(scope: ReportScope): SqlValue[] {
  return [scope.companyId, scope.shopId, scope.deviceCode, scope.from, scope.to];
}

export async function loadShiftReport(db: LocalDatabase, scope: ReportScope): Promise<ShiftReport> {
  const values = scopeValues(scope);
  // The company once more for each branch that reads the ledger's taxes.
  const rows = await db.select<ReportRow>(REPORT, [...values, scope.companyId, scope.companyId]);
  const of = (part: (typeof PARTS)[number]) => rows.filter((r) => r.part === PARTS.indexOf(part));
  const [totals] = of('totals');
  const taxes = of('tax');
  const payments = of('payment');
  const cashiers = of('cashier');
  const states = JSON.parse(totals?.unsent ?? '[]') as [string, StateName, string | null][];

  const unsent = (state: StateName) =>
    states.filter(([, s]) => s === state).map(([reference, , reason]) => ({ reference, reason }));
  return {
    salesCount: totals?.sales_count ?? 0,
    gross: totals?.gross ?? 0,
    discounts: totals?.discounts ?? 0,
    taxes: taxes.map((t) => ({
      name: t.name,
      rate: t.rate,
      withholding: t.withholding === 1,
      amount: t.amount,
    })),
    otherTaxes: totals?.other_taxes ?? 0,
    taxTotal: totals?.tax_total ?? 0,
    net: totals?.net ?? 0,
    payments: payments.map((p) => ({
      accountId: p.account_id,
      label: p.label,
      method: p.method,
      count: p.count,
      amount: p.amount,
      received: p.received,
      // A payment group's sum is never empty, so never NULL.
      change: p.change ?? 0,
    })),
    paid: totals?.paid ?? 0,
    change: totals?.change ?? 0,
    firstReference: totals?.first_reference ?? null,
    lastReference: totals?.last_reference ?? null,
    cashiers: cashiers.map((c) => c.name),
    synced: totals?.synced ?? 0,
    pending: unsent('pending'),
    failed: unsent('failed'),
    held: unsent('held'),
  };
}

export interface ReportSale {
  reference: string;
  soldAt: number;
  cashier: string | null;
  gross: number;
  discounts: number;
  taxes: number;
  total: number;
  state: StateName;
  payments: { label: string; amount: number; received: number; change: number }[];
}

// The period's sales one by one with their payments, for the export: two queries for the
// whole period, in the order they were sold.
export async function listReportSales(
  db: LocalDatabase,
  scope: ReportScope,
): Promise<ReportSale[]> {
  const values = scopeValues(scope);
  const [sales, payments] = await Promise.all([
    db.select<{
      id: string;
      reference: string;
      sold_at: number;
      cashier_name: string | null;
      subtotal: number;
      discount_total: number;
      tax_total: number;
      amount: number;
      state: StateName;
    }>(
      SALES +
        'SELECT s.id, s.reference, s.sold_at, s.cashier_name, s.subtotal, s.discount_total, ' +
        `s.tax_total, s.amount, ${STATE} AS state FROM sales s ` +
        'ORDER BY s.sold_at ASC, s.offline_reference ASC',
      values,
    ),
    db.select<{
      order_id: string;
      label: string;
      amount: number;
      received: number;
      change: number;
    }>(
      SALES +
        'SELECT p.order_id, ' +
        "COALESCE(NULLIF(trim(p.treasury_account_label), ''), p.method) AS label, p.amount, " +
        `${RECEIVED} AS received, ${CHANGE} AS change FROM sales s CROSS JOIN payments p ` +
        'ON p.order_id = s.id AND p._deleted = 0 ORDER BY p.created_at ASC, p.id ASC',
      values,
    ),
  ]);
  const paymentsOf = new Map<string, ReportSale['payments']>();
  for (const { order_id, ...p } of payments) {
    paymentsOf.set(order_id, [...(paymentsOf.get(order_id) ?? []), p]);
  }
  return sales.map((s) => ({
    reference: s.reference,
    soldAt: s.sold_at,
    cashier: s.cashier_name,
    gross: s.subtotal,
    discounts: s.discount_total,
    taxes: s.tax_total,
    total: s.amount,
    state: s.state,
    payments: paymentsOf.get(s.id) ?? [],
  }));
}
