import {
  amountFieldText,
  compareSettled,
  exactDifference,
  exactSum,
  parseAmount,
  remainderOf,
  roundToHundredth,
  type ParsedAmount,
} from '../../lib/amounts';
import type { TreasuryAccount } from '../types';

// One payment taken in the payment dialog.
export interface PaymentEntry {
  treasuryAccountId: string;
  treasuryAccountLabel: string;
  method: string;
  methodLabel: string;
  // The part of the sale it settles: what was received, or the exact remainder when that
  // covers what was still due.
  amount: number;
  amountReceived: number;
  changeAmount: number;
  printReceipt: boolean;
}

// What is still due, exactly: a payment that covers it records this figure, so that the
// payments of a settled sale add up to the order's amount to the last bit.
export function amountDue(total: number, payments: PaymentEntry[]): number {
  return Math.max(
    0,
    remainderOf(
      total,
      payments.map((p) => p.amount),
    ),
  );
}

// Received minus the exact remainder; nothing when the remainder is not covered.
export function changeFor(received: number, due: number): number {
  return Math.max(0, exactDifference(received, due));
}

export interface DialogFigures {
  // R: still due, exact (shown to the hundredth).
  due: number;
  // X: the amount field read to the hundredth; null when its text is not an amount.
  received: number | null;
  parsed: ParsedAmount;
  // C: change on X.
  change: number;
  // "Terminer" when true, else "Ajouter un paiement".
  finishes: boolean;
  disabled: boolean;
  // 0 < X < R: the split switch is offered.
  offersSplit: boolean;
}

export function dialogFigures(input: {
  total: number;
  payments: PaymentEntry[];
  amountText: string;
  split: boolean;
  accountChosen: boolean;
}): DialogFigures {
  const { total, payments, amountText, split, accountChosen } = input;
  const due = amountDue(total, payments);
  const parsed = parseAmount(amountText);
  // Amounts are taken as they are shown: to the hundredth.
  const received = parsed.ok ? roundToHundredth(parsed.value) : null;
  const x = received ?? 0;
  const covers = compareSettled(x, due) >= 0;
  const positive = compareSettled(x, 0) > 0;
  return {
    due,
    received,
    parsed,
    change: covers ? changeFor(x, due) : 0,
    finishes: covers || !split,
    disabled: !accountChosen || received === null || (!positive && payments.length === 0),
    offersSplit: positive && !covers,
  };
}

export type PrimaryOutcome =
  | { kind: 'finish'; payments: PaymentEntry[] }
  | { kind: 'hold'; payments: PaymentEntry[]; amountText: string };

// The primary button pressed with the chosen account and the amount field read as X.
export function pressPrimary(input: {
  account: TreasuryAccount;
  total: number;
  payments: PaymentEntry[];
  received: number;
  split: boolean;
  printReceipt: boolean;
}): PrimaryOutcome {
  const { account, total, payments, split, printReceipt } = input;
  const received = roundToHundredth(input.received);
  if (compareSettled(received, 0) <= 0) return { kind: 'finish', payments };
  const due = amountDue(total, payments);
  const covers = compareSettled(received, due) >= 0;
  const entry: PaymentEntry = {
    treasuryAccountId: account.id,
    treasuryAccountLabel: account.label,
    method: account.type,
    methodLabel: account.label,
    amount: covers ? due : received,
    amountReceived: received,
    changeAmount: covers ? changeFor(received, due) : 0,
    printReceipt,
  };
  const taken = [...payments, entry];
  if (covers || !split) return { kind: 'finish', payments: taken };
  return {
    kind: 'hold',
    payments: taken,
    amountText: amountFieldText(amountDue(total, taken)),
  };
}

// Paid when the payments reach the total to the hundredth.
export function billingStatus(total: number, payments: PaymentEntry[]): 'paid' | 'partially_paid' {
  const paid = exactSum(payments.map((p) => p.amount));
  return compareSettled(paid, total) >= 0 ? 'paid' : 'partially_paid';
}

// Accounts of the shop's company that belong to the cart's shop or to no shop, by label.
export function eligibleAccounts(
  accounts: TreasuryAccount[],
  companyId: string,
  shopId: string,
): TreasuryAccount[] {
  return accounts
    .filter((a) => a.companyId === companyId && (a.shopId === null || a.shopId === shopId))
    .sort((a, b) => a.label.localeCompare(b.label, 'fr'));
}

export function searchAccounts(accounts: TreasuryAccount[], text: string): TreasuryAccount[] {
  const needle = text.trim().toLocaleLowerCase('fr');
  if (!needle) return accounts;
  return accounts.filter((a) => `${a.label} ${a.type}`.toLocaleLowerCase('fr').includes(needle));
}

// A stable key of the accounts the dialog offers: a reload that brings the same accounts
// (every sync does) must not look like a change and reset the dialog.
export function accountsKey(accounts: TreasuryAccount[]): string {
  return JSON.stringify(
    accounts.map((a) => [a.id, a.companyId, a.shopId, a.label, a.type, a.currencyCode]),
  );
}

export const LAST_ACCOUNT_PREFIX = 'lastUsedTreasuryAccount_';

export function preselectedAccount(
  eligible: TreasuryAccount[],
  companyId: string,
  storage: Storage = localStorage,
): TreasuryAccount | null {
  const last = storage.getItem(LAST_ACCOUNT_PREFIX + companyId);
  return eligible.find((a) => a.id === last) ?? eligible[0] ?? null;
}

export function rememberAccount(
  companyId: string,
  accountId: string,
  storage: Storage = localStorage,
): void {
  storage.setItem(LAST_ACCOUNT_PREFIX + companyId, accountId);
}
