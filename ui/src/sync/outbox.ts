// The push's contract with the platform: what it sends and what it reads back.

import type { OutboxOperation } from '../data';
import { shortfallInHundredths } from '../lib/amounts';

export type { OutboxEntity, OutboxOperation, OutboxOpType } from '../data';

export interface PushRequest {
  operations: OutboxOperation[];
}

export interface PushResult {
  op_id: string;
  status: string;
  entity_id?: string | null;
  version?: number | null;
  server_payload?: Record<string, unknown> | null;
  error?: string | null;
}

export interface PushConflict {
  op_id: string;
  server_payload?: Record<string, unknown> | null;
  reason?: string | null;
}

export interface PushResponse {
  results: PushResult[];
  conflicts: PushConflict[];
}

// Rejections that older platforms gave before they had point-of-sale handlers: these
// operations are worth sending again, every other rejection stays for diagnosis.
const RETRYABLE_PREFIX = 'No sync handler for entity:';
const RETRYABLE_ERRORS = new Set([
  'POS shop not found for company.',
  'POS order not found for payment.',
  'POS treasury account not found for company.',
]);

export function isRetryableRejection(error: string | null | undefined): boolean {
  if (typeof error !== 'string') return false;
  return error.startsWith(RETRYABLE_PREFIX) || RETRYABLE_ERRORS.has(error);
}

// Checks the answer's shape: a run must not resolve from an answer it cannot read.
export function parsePushResponse(raw: unknown): PushResponse {
  const body = raw as Partial<PushResponse> | null;
  if (
    typeof body !== 'object' ||
    body === null ||
    !Array.isArray(body.results) ||
    !Array.isArray(body.conflicts)
  ) {
    throw new Error('Malformed sync apply response: results and conflicts are required');
  }
  return { results: body.results, conflicts: body.conflicts };
}

// Stored metadata as an object: missing, invalid or non-object JSON reads as empty.
export function metadataObject(text: unknown): Record<string, unknown> {
  if (typeof text !== 'string') return {};
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

const nonEmpty = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function recoveredCustomerName(row: {
  name?: unknown;
  first_name?: unknown;
  last_name?: unknown;
}): string {
  const name = nonEmpty(row.name);
  if (name) return name;
  const joined = [nonEmpty(row.first_name), nonEmpty(row.last_name)].filter(Boolean).join(' ');
  return joined || 'Client';
}

export interface CustomerRow {
  id: string;
  company_id: string;
  name: string | null;
  first_name: string | null;
  last_name: string | null;
  email: string | null;
  phone: string | null;
}

export function recoveredCustomerPayload(row: CustomerRow) {
  return {
    id: row.id,
    company_id: row.company_id,
    name: recoveredCustomerName(row),
    email: row.email,
    phone: row.phone,
    type: 'individual',
  };
}

export interface OrderRow {
  id: string;
  company_id: string;
  shop_id: string;
  customer_id: string | null;
  reference: string;
  currency: string | null;
  subtotal: number;
  discount_total: number;
  tax_total: number;
  amount: number;
  metadata: string | null;
}

export interface OrderLineRow {
  product_id: string;
  variant_id: string;
  title: string | null;
  price: number;
  quantity: number;
}

export function recoveredOrderPayload(row: OrderRow, lines: OrderLineRow[]) {
  const metadata = metadataObject(row.metadata);
  return {
    id: row.id,
    company_id: row.company_id,
    shop_id: row.shop_id,
    customer_id: row.customer_id,
    customerId: row.customer_id ?? '',
    reference: row.reference,
    status: 'pending',
    state: 'invoice',
    source: 'POS',
    currency: row.currency,
    amount: row.amount,
    products: lines.map((line) => ({
      product_id: line.product_id,
      variant_id: line.variant_id === line.product_id ? null : line.variant_id,
      title: line.title,
      price: line.price,
      quantity: line.quantity,
    })),
    discounts: [],
    taxes: [],
    metadata: {
      ...metadata,
      offline_reference:
        typeof metadata.offline_reference === 'string' ? metadata.offline_reference : row.reference,
      recovered_from_local: true,
    },
    billing: {
      status: 'pending',
      subtotal: row.subtotal,
      discount_total: row.discount_total,
      tax_total: row.tax_total,
      total: row.amount,
    },
  };
}

export interface PaymentRow {
  id: string;
  order_id: string;
  company_id: string;
  shop_id: string;
  treasury_account_id: string | null;
  treasury_account_label: string | null;
  amount: number;
  method: string;
  metadata: string | null;
}

export function recoveredPaymentPayload(row: PaymentRow) {
  return {
    id: row.id,
    order_id: row.order_id,
    company_id: row.company_id,
    shop_id: row.shop_id,
    treasury_account_id: row.treasury_account_id,
    treasury_account_label: row.treasury_account_label,
    amount: row.amount,
    method: row.method,
    metadata: { ...metadataObject(row.metadata), recovered_from_local: true },
  };
}

// Why a till sale found at start-up cannot be sent: the platform would receive an order short
// of its lines or of its payments, and nothing this device still holds can rebuild them.
export const SALE_LINES_MISSING =
  'Vente incomplète : des articles manquent, elle n’est pas envoyée à la plateforme.';
export const SALE_PAYMENTS_MISSING =
  'Vente incomplète : des paiements manquent, elle n’est pas envoyée à la plateforme.';

export interface SaleCompleteness {
  subtotal: number;
  amount: number;
  billing_status: string | null;
  lines: readonly { price: number; quantity: number }[];
  // Amounts of the sale's live payments.
  payments: readonly number[];
}

// Compared to the hundredth, the precision at which the till takes amounts in every currency:
// the stored lines must add up to the subtotal the till computed from them, and a sale recorded
// as paid must have payments that reach its amount.
export function incompleteSaleReason(sale: SaleCompleteness): string | null {
  if (sale.lines.length === 0 || shortfallInHundredths(sale.subtotal, sale.lines) !== 0) {
    return SALE_LINES_MISSING;
  }
  if (sale.payments.length === 0) return SALE_PAYMENTS_MISSING;
  const payments = sale.payments.map((price) => ({ price, quantity: 1 }));
  if (sale.billing_status === 'paid' && shortfallInHundredths(sale.amount, payments) > 0) {
    return SALE_PAYMENTS_MISSING;
  }
  return null;
}
