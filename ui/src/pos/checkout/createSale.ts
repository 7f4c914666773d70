// Plain modules rather than the data layer's index: the benchmarks build sales outside the page.
import { uuidv7 } from '../../data/ids';
import type { LocalDatabase, SqlStatement } from '../../data/localDatabase';
import { outboxInsert } from '../../data/outbox';
import { billingStatus } from './payment';
import { orderPayload, orderReference, paymentPayload, type SaleRequest } from './sale';
import { ledgerStatements } from './saleLedger';
import { activeCartId } from '../drafts/draftStore';
import { catalogueRowId, newCart } from '../types';
import { newUlid } from '../../data/ulid';

export interface SaleIdentity {
  now(): number;
  ulid(time: number): string;
  uuid(time: number): string;
  deviceCode: string;
}

export interface RecordedSale {
  orderId: string;
  reference: string;
  createdAt: number;
}

export const SALE_NOT_RECORDED = "Impossible d'enregistrer la vente.";

async function currentNumber(db: LocalDatabase, companyId: string): Promise<number> {
  const [row] = await db.select<{ current_value: number }>(
    'SELECT current_value FROM pos_counters WHERE company_id = ?',
    [companyId],
  );
  return row?.current_value ?? 0;
}

// Takes number `next` for the company, in the same transaction as the sale that carries it.
// Should another writer have taken it since it was read, the value is NULL and the NOT NULL
// column fails the whole transaction: two sales can never share a number.
function claimNumber(companyId: string, next: number): SqlStatement {
  return {
    query:
      'INSERT INTO pos_counters (company_id, current_value) VALUES (?, CASE WHEN ' +
      'COALESCE((SELECT current_value FROM pos_counters WHERE company_id = ?), 0) = ? ' +
      'THEN ? END) ON CONFLICT (company_id) DO UPDATE SET current_value = excluded.current_value',
    values: [companyId, companyId, next - 1, next],
  };
}

// The next number of the company's counter, stored.
export async function nextOrderNumber(db: LocalDatabase, companyId: string): Promise<number> {
  const next = (await currentNumber(db, companyId)) + 1;
  const { query, values } = claimNumber(companyId, next);
  await db.execute(query, values);
  return next;
}

// Every row of one sale, in the order the push must meet them. Nothing here reads the
// database: the statements run as one transaction or not at all.
export function saleStatements(
  sale: SaleRequest,
  number: number,
  ids: SaleIdentity,
): { statements: SqlStatement[]; orderId: string; reference: string; createdAt: number } {
  const { cart, totals, payments, companyId, currencyCode } = sale;
  const at = ids.now();
  const orderId = ids.ulid(at);
  const reference = orderReference(ids.deviceCode, number);
  const order = orderPayload(sale, orderId, reference);
  const statements: SqlStatement[] = [claimNumber(companyId, number)];

  statements.push({
    query:
      'INSERT INTO orders (id, company_id, shop_id, customer_id, customer_name, reference, status, ' +
      'currency, subtotal, discount_total, tax_total, amount, source, billing_status, metadata, ' +
      'created_at, updated_at, _local_updated_at, _sync_status) ' +
      "VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?, 'POS', ?, ?, ?, ?, ?, 'pending')",
    values: [
      orderId,
      companyId,
      cart.shopId,
      cart.customer?.id ?? null,
      cart.customer?.name ?? null,
      reference,
      currencyCode,
      totals.subtotal,
      totals.discountTotal,
      totals.taxTotal,
      totals.total,
      billingStatus(totals.total, payments),
      JSON.stringify(order.metadata),
      at,
      at,
      at,
    ],
  });

  // Lines are read back by (created_at, id); they share the time, so their ids are handed out
  // in ascending order to keep the cart's order.
  const lineIds = cart.items.map(() => ids.uuid(at)).sort();
  cart.items.forEach((line, i) => {
    statements.push({
      query:
        'INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, ' +
        'metadata, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?)',
      values: [
        lineIds[i],
        orderId,
        line.productId,
        line.variantId ?? line.productId,
        line.title,
        line.price,
        line.quantity,
        at,
      ],
    });
    if (line.followStock) {
      // The pull's next figure for this row replaces the local one.
      statements.push({
        query:
          'UPDATE product_variants SET stock_quantity = MAX(0, COALESCE(stock_quantity, 0) - ?) ' +
          'WHERE id = ?',
        values: [line.quantity, catalogueRowId(line.id)],
      });
    }
  });

  statements.push(
    outboxInsert({
      opId: ids.uuid(at),
      entity: 'orders',
      entityId: orderId,
      opType: 'create',
      payload: JSON.stringify(order),
      createdAt: at,
      companyId,
    }),
  );

  statements.push(...ledgerStatements(sale, order, ids.deviceCode, at));

  payments.forEach((payment, k) => {
    // One millisecond apart, after the order: the push sends them in this order.
    const time = at + k + 1;
    const paymentId = ids.ulid(time);
    const payload = paymentPayload(sale, payment, paymentId, orderId, reference);
    statements.push(
      {
        query:
          'INSERT INTO payments (id, order_id, company_id, shop_id, treasury_account_id, ' +
          'treasury_account_label, method, amount, metadata, created_at, updated_at, ' +
          "_local_updated_at, _sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending')",
        values: [
          paymentId,
          orderId,
          companyId,
          cart.shopId,
          payment.treasuryAccountId,
          payment.treasuryAccountLabel,
          payment.method,
          payment.amount,
          JSON.stringify(payload.metadata),
          time,
          time,
          time,
        ],
      },
      outboxInsert({
        opId: ids.uuid(time),
        entity: 'payments',
        entityId: paymentId,
        opType: 'create',
        payload: JSON.stringify(payload),
        createdAt: time,
        companyId,
      }),
    );
  });

  return { statements, orderId, reference, createdAt: at };
}

export function defaultSaleIdentity(deviceCode: string): SaleIdentity {
  return { now: Date.now, ulid: (t) => newUlid(t), uuid: (t) => uuidv7(t), deviceCode };
}

// Records the sale as one transaction: the number, the order, its lines, the stock, its
// payments and every outbox operation, or none of them. A sale that fails uses up no number.
// `alsoWrite` joins the same transaction (the till's next, empty cart).
export async function createSale(
  db: LocalDatabase,
  sale: SaleRequest,
  ids: SaleIdentity,
  alsoWrite: SqlStatement[] = [],
): Promise<RecordedSale> {
  if (sale.payments.length === 0) throw new Error('A sale needs at least one payment');
  // A second try only for the one failure that a retry mends: another writer took the number.
  for (let attempt = 0; ; attempt++) {
    const number = (await currentNumber(db, sale.companyId)) + 1;
    const built = saleStatements(sale, number, ids);
    try {
      await db.batch([...built.statements, ...alsoWrite]);
      return { orderId: built.orderId, reference: built.reference, createdAt: built.createdAt };
    } catch (e) {
      if (attempt >= 2 || (await currentNumber(db, sale.companyId)) + 1 === number) throw e;
    }
  }
}

// The shop's active cart, emptied: written with the sale, so that a till stopped right after a
// sale never comes back showing the cart it has just sold.
export function emptyActiveCart(companyId: string, shopId: string, now: number): SqlStatement {
  return {
    query:
      'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?) ' +
      'ON CONFLICT(id) DO UPDATE SET cart_json = excluded.cart_json, saved_at = excluded.saved_at',
    values: [
      activeCartId(companyId, shopId),
      companyId,
      shopId,
      JSON.stringify(newCart(shopId)),
      now,
    ],
  };
}
