import {
  amountFieldText,
  compareAmounts,
  parseAmount,
  roundToCurrency,
  sumAmounts,
  type ParsedAmount,
} from '../../lib/amounts';
import type { TreasuryAccount } from '../types';

// One payment taken in the payment dialog.
export interface PaymentEntry {
  treasuryAccountId: string;
  treasuryAccountLabel: string;
  method: string;
  methodLabel: string;
  // The part of the sale it settles: the smaller of what was received and what was still due.
  amount: number;
  amountReceived: number;
  changeAmount: number;
  printReceipt: boolean;
}

// Every figure of the dialog is worked out in the currency's minor unit: a float total of
// 19.849999… and a typed 19,85 are the same amount, and no float residue ever reaches a field.
export function amountDue(total: number, payments: PaymentEntry[], currency: string): number {
  const paid = sumAmounts(
    payments.map((p) => p.amount),
    currency,
  );
  return compareAmounts(total, paid, currency) > 0 ? roundToCurrency(total - paid, currency) : 0;
}

export function changeFor(received: number, due: number, currency: string): number {
  return compareAmounts(received, due, currency) > 0
    ? roundToCurrency(received - due, currency)
    : 0;
}

export interface DialogFigures {
  // R: still due.
  due: number;
  // X: the amount field read; null when its text is not an amount.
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
  currency: string;
}): DialogFigures {
  const { total, payments, amountText, split, accountChosen, currency } = input;
  const due = amountDue(total, payments, currency);
  const parsed = parseAmount(amountText);
  const received = parsed.ok ? roundToCurrency(parsed.value, currency) : null;
  const x = received ?? 0;
  const covers = compareAmounts(x, due, currency) >= 0;
  const positive = compareAmounts(x, 0, currency) > 0;
  return {
    due,
    received,
    parsed,
    change: changeFor(x, due, currency),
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
  currency: string;
}): PrimaryOutcome {
  const { account, total, payments, received, split, printReceipt, currency } = input;
  if (compareAmounts(received, 0, currency) <= 0) return { kind: 'finish', payments };
  const due = amountDue(total, payments, currency);
  const amount = compareAmounts(received, due, currency) < 0 ? received : due;
  const entry: PaymentEntry = {
    treasuryAccountId: account.id,
    treasuryAccountLabel: account.label,
    method: account.type,
    methodLabel: account.label,
    amount: roundToCurrency(amount, currency),
    amountReceived: roundToCurrency(received, currency),
    changeAmount: changeFor(received, due, currency),
    printReceipt,
  };
  const taken = [...payments, entry];
  if (compareAmounts(received, due, currency) >= 0 || !split) {
    return { kind: 'finish', payments: taken };
  }
  return {
    kind: 'hold',
    payments: taken,
    amountText: amountFieldText(amountDue(total, taken, currency), currency),
  };
}

export function billingStatus(
  total: number,
  payments: PaymentEntry[],
  currency: string,
): 'paid' | 'partially_paid' {
  const paid = sumAmounts(
    payments.map((p) => p.amount),
    currency,
  );
  return compareAmounts(paid, total, currency) >= 0 ? 'paid' : 'partially_paid';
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
