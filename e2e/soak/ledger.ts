// The comparison at the end of a soak: what the till holds, what the platform made of it, and
// what the cashier meant to sell. Pure: the soak gathers the three views, this counts.

export interface IntendedLine {
  productId: string;
  // The catalogue row sold (the product's id for a product without variants).
  variantId: string;
  quantity: number;
  optionIds: string[];
}

export interface IntendedPayment {
  accountId: string;
  amount: number;
}

// One sale as the soak made it at the till.
export interface IntendedSale {
  index: number;
  // Known when the till showed "Vente … enregistrée." (or "… enregistrée hors ligne."), or found
  // in its store after a kill during the write; null for a sale that was neither.
  reference: string | null;
  lines: IntendedLine[];
  discountIds: string[];
  taxIds: string[];
  total: number;
  payments: IntendedPayment[];
}

export interface TillLine {
  variantId: string;
  price: number;
  quantity: number;
}

export interface TillPayment {
  id: string;
  accountId: string | null;
  amount: number;
}

// One order of the till's own store, with its rows.
export interface TillOrder {
  id: string;
  offlineReference: string;
  amount: number;
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  syncStatus: string;
  lines: TillLine[];
  payments: TillPayment[];
  // The file it was read from when that is a store moved aside at a start, not the till's own.
  aside?: string;
}

// A row the platform made from an operation it applied (a replay makes none).
export interface PlatformOrder {
  id: string;
  offlineReference: string;
  amount: number;
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  lines: {
    variantId: string;
    price: number;
    quantity: number;
    optionIds: string[];
  }[];
  discountIds: string[];
  taxIds: string[];
}

export interface PlatformPayment {
  id: string;
  // The local payment id the operation carried.
  localId: string;
  orderId: string;
  accountId: string;
  amount: number;
}

export interface LedgerFigures {
  recordedAtTill: number;
  notConfirmedNotRecorded: number;
  ordersAtPlatform: number;
  lost: number;
  duplicated: number;
  paymentsDuplicated: number;
  different: number;
  referencesReused: number;
  notSynced: number;
  // One line per sale that counts in lost, duplicated or different: what is wrong with it.
  faults: string[];
}

const cents = (n: number) => Math.round(n * 100);
const sameAmount = (a: number, b: number) => cents(a) === cents(b);

function multiset<T>(items: T[], key: (item: T) => string): string {
  return items.map(key).sort().join(' ; ');
}

const lineKey = (l: { variantId: string; quantity: number; price: number }) =>
  `${l.variantId}×${l.quantity}@${cents(l.price)}`;
const paymentKey = (p: { accountId: string | null; amount: number }) =>
  `${p.accountId}:${cents(p.amount)}`;

// Payments typed as the screen showed them, to the hundredth, against payments recorded as
// the exact remainder (42 032,655 shown as 42 032,65): the same when each differs by half a
// hundredth at most.
function sameAsTyped(
  typed: { accountId: string | null; amount: number }[],
  recorded: { accountId: string | null; amount: number }[],
): boolean {
  const order = (list: { accountId: string | null; amount: number }[]) =>
    [...list].sort(
      (a, b) => `${a.accountId}`.localeCompare(`${b.accountId}`) || a.amount - b.amount,
    );
  const [a, b] = [order(typed), order(recorded)];
  return (
    a.length === b.length &&
    a.every(
      (p, i) => p.accountId === b[i].accountId && Math.abs(p.amount - b[i].amount) <= 0.005 + 1e-6,
    )
  );
}

// What differs between the till's order and the platform's row, and between the till's order
// and the sale the cashier made; empty when nothing does.
export function orderDifferences(
  till: TillOrder,
  platform: PlatformOrder,
  platformPayments: PlatformPayment[],
  intended: IntendedSale | undefined,
): string[] {
  const out: string[] = [];
  const figures = ['amount', 'subtotal', 'discountTotal', 'taxTotal'] as const;
  for (const f of figures) {
    if (!sameAmount(till[f], platform[f]))
      out.push(`${f} ${till[f]} at the till, ${platform[f]} at the platform`);
  }
  const tillLines = multiset(till.lines, lineKey);
  const platformLines = multiset(platform.lines, lineKey);
  if (tillLines !== platformLines)
    out.push(`lines [${tillLines}] at the till, [${platformLines}] at the platform`);
  // A sale the till holds without payments came back from the platform into a new store, the
  // old one unreadable (the platform sends no payments down): the cashier's payments stand in.
  // Standing in, the cashier's payments are what the screen showed, to the hundredth, where the
  // till recorded a covering payment as the exact remainder (42 032,655 shown as 42 032,65):
  // the same payment when they differ by half a hundredth at most.
  const cameBack = till.payments.length === 0 && till.syncStatus === 'synced' && intended;
  const tillPayments = multiset(cameBack ? intended.payments : till.payments, paymentKey);
  const paid = multiset(platformPayments, paymentKey);
  const typedMatch = cameBack && sameAsTyped(intended.payments, platformPayments);
  if (tillPayments !== paid && !typedMatch)
    out.push(`payments [${tillPayments}] at the till, [${paid}] at the platform`);

  if (intended) {
    // The payment dialog shows the total in the currency's minor unit (none for XAF).
    if (Math.abs(intended.total - till.amount) >= 1)
      out.push(`total ${intended.total} at checkout, ${till.amount} recorded`);
    const unpriced = (l: { variantId: string; quantity: number }) => `${l.variantId}×${l.quantity}`;
    const meant = multiset(intended.lines, unpriced);
    const recorded = multiset(till.lines, unpriced);
    if (meant !== recorded) out.push(`lines [${meant}] sold, [${recorded}] recorded`);
    const meantPaid = multiset(intended.payments, paymentKey);
    if (meantPaid !== tillPayments && !sameAsTyped(intended.payments, till.payments))
      out.push(`payments [${meantPaid}] taken, [${tillPayments}] recorded`);
    const options = multiset(
      intended.lines,
      (l) => `${l.variantId}:${[...l.optionIds].sort().join('+')}`,
    );
    const sent = multiset(
      platform.lines,
      (l) => `${l.variantId}:${[...l.optionIds].sort().join('+')}`,
    );
    if (options !== sent) out.push(`options [${options}] chosen, [${sent}] at the platform`);
    const discounts = [...intended.discountIds].sort().join(',');
    if (discounts !== [...platform.discountIds].sort().join(','))
      out.push(`discounts [${discounts}] chosen, [${platform.discountIds}] at the platform`);
    const taxes = [...intended.taxIds].sort().join(',');
    if (taxes !== [...platform.taxIds].sort().join(','))
      out.push(`taxes [${taxes}] chosen, [${platform.taxIds}] at the platform`);
  }
  return out;
}

export function compareLedgers(input: {
  intended: IntendedSale[];
  till: TillOrder[];
  platformOrders: PlatformOrder[];
  platformPayments: PlatformPayment[];
}): LedgerFigures {
  const faults: string[] = [];
  const tillReferences = new Set(input.till.map((o) => o.offlineReference));
  const platformByReference = new Map<string, PlatformOrder[]>();
  for (const order of input.platformOrders) {
    const list = platformByReference.get(order.offlineReference) ?? [];
    list.push(order);
    platformByReference.set(order.offlineReference, list);
  }
  const intendedByReference = new Map(
    input.intended.filter((s) => s.reference).map((s) => [s.reference!, s]),
  );
  // A reference the till gave to more than one sale (its counter went back): those sales are
  // told apart by nothing the comparison can read, so they are counted, not compared.
  const salesByReference = new Map<string, number>();
  for (const s of input.intended)
    if (s.reference)
      salesByReference.set(s.reference, (salesByReference.get(s.reference) ?? 0) + 1);
  let referencesReused = 0;
  for (const [reference, n] of salesByReference) {
    if (n < 2) continue;
    referencesReused += n - 1;
    faults.push(`${reference}: given to ${n} sales`);
  }

  let lost = 0;
  let duplicated = 0;
  let different = 0;
  let notSynced = 0;

  // A sale the till confirmed must be in its store, or in one it moved aside.
  for (const sale of input.intended) {
    if (sale.reference && !tillReferences.has(sale.reference)) {
      lost += 1;
      faults.push(`${sale.reference}: confirmed at the till, missing from its stores`);
    }
  }

  const tillRows = new Map<string, TillOrder[]>();
  for (const order of input.till) {
    const list = tillRows.get(order.offlineReference) ?? [];
    list.push(order);
    tillRows.set(order.offlineReference, list);
  }
  for (const [reference, held] of tillRows) {
    const made = platformByReference.get(reference) ?? [];
    notSynced += held.filter((o) => o.syncStatus !== 'synced' && !o.aside).length;
    if (made.length === 0) {
      lost += 1;
      faults.push(
        `${reference}: ${held[0].aside ? `only in the moved-aside store ${held[0].aside}` : 'at the till'} (${held[0].syncStatus}), not at the platform`,
      );
      continue;
    }
    const sales = Math.max(1, salesByReference.get(reference) ?? 0);
    if (sales > 1) {
      if (made.length > sales) duplicated += made.length - sales;
      if (made.length < sales) lost += sales - made.length;
      continue;
    }
    if (made.length > 1) {
      duplicated += made.length - 1;
      faults.push(`${reference}: ${made.length} orders at the platform (${made.map((o) => o.id)})`);
    }
    const differences: string[] = [];
    if (held.length > 1)
      differences.push(`${held.length} orders at the till (${held.map((o) => o.id)})`);
    const order = held.find((o) => made.some((m) => m.id === o.id)) ?? held[0];
    const platform = made.find((o) => o.id === order.id) ?? made[0];
    const payments = input.platformPayments.filter((p) => p.orderId === platform.id);
    differences.push(
      ...orderDifferences(order, platform, payments, intendedByReference.get(reference)),
    );
    if (differences.length > 0) {
      different += 1;
      faults.push(`${reference}: ${differences.join('; ')}`);
    }
  }

  const byLocalPayment = new Map<string, number>();
  for (const p of input.platformPayments)
    byLocalPayment.set(p.localId, (byLocalPayment.get(p.localId) ?? 0) + 1);
  let paymentsDuplicated = 0;
  for (const [localId, n] of byLocalPayment) {
    if (n > 1) {
      paymentsDuplicated += n - 1;
      faults.push(`payment ${localId}: made ${n} times at the platform`);
    }
  }

  for (const [reference, made] of platformByReference) {
    if (!tillReferences.has(reference)) {
      faults.push(
        `${reference}: ${made.length} order(s) at the platform that the till does not hold`,
      );
      different += 1;
    }
  }

  const confirmedOrFound = new Set([
    ...input.intended.flatMap((s) => (s.reference ? [s.reference] : [])),
    ...tillReferences,
  ]);
  return {
    recordedAtTill: confirmedOrFound.size,
    notConfirmedNotRecorded: input.intended.filter((s) => !s.reference).length,
    ordersAtPlatform: input.platformOrders.length,
    lost,
    duplicated,
    paymentsDuplicated,
    different,
    referencesReused,
    notSynced,
    faults,
  };
}

// The till's orders as the comparison sees them: its own store, and the stores it moved aside
// at a start (oldest first). A sale only in a moved-aside store still counts: it is lost unless
// the platform has it. A sale the new store got back from the platform comes without its
// payments (the platform does not send them down): the moved-aside copy shows what the till
// took.
export function mergeTillStores(current: TillOrder[], aside: TillOrder[][]): TillOrder[] {
  const byReference = new Map<string, TillOrder>();
  const merged = [...current];
  for (const order of current) byReference.set(order.offlineReference, order);
  for (const store of aside) {
    for (const order of store) {
      const held = byReference.get(order.offlineReference);
      if (!held) {
        byReference.set(order.offlineReference, order);
        merged.push(order);
      } else if (held.payments.length === 0 && order.payments.length > 0) {
        Object.assign(held, { lines: order.lines, payments: order.payments });
      }
    }
  }
  return merged;
}

export interface IntendedCustomer {
  name: string;
  // The till said it was added, or it was in its store after a kill during the write.
  recorded: boolean;
}

export interface CustomerFigures {
  customersRecorded: number;
  customersAtPlatform: number;
  customersLost: number;
  customersDuplicated: number;
  faults: string[];
}

// The customers made at the till against the rows the platform made from their operations
// (every first application, by name: the soak gives each one a name of its own). `tillNames` are
// the names in the till's stores, moved-aside ones included.
export function compareCustomers(input: {
  intended: IntendedCustomer[];
  tillNames: string[];
  platformNames: string[];
}): CustomerFigures {
  const faults: string[] = [];
  const ours = new Set(input.intended.map((c) => c.name));
  const recorded = new Set([
    ...input.intended.filter((c) => c.recorded).map((c) => c.name),
    ...input.tillNames.filter((n) => ours.has(n)),
  ]);
  const made = new Map<string, number>();
  for (const name of input.platformNames.filter((n) => ours.has(n)))
    made.set(name, (made.get(name) ?? 0) + 1);
  let lost = 0;
  let duplicated = 0;
  for (const name of new Set([...recorded, ...made.keys()])) {
    const n = made.get(name) ?? 0;
    if (n === 0) {
      lost += 1;
      faults.push(`customer ${name}: recorded at the till, not at the platform`);
    } else if (n > 1) {
      duplicated += n - 1;
      faults.push(`customer ${name}: made ${n} times at the platform`);
    }
  }
  return {
    customersRecorded: recorded.size,
    customersAtPlatform: [...made.values()].reduce((a, b) => a + b, 0),
    customersLost: lost,
    customersDuplicated: duplicated,
    faults,
  };
}
