// The rules of the cash drawer's count, free of React and of the network: which accounts and
// sessions belong to the shop, what a count adds up to, when a difference needs a reason, and
// what the bar says.

import { fromMinor, parseAmount, parseCount, toMinor, NOT_AN_AMOUNT } from '../../lib/amounts';
import type { TreasuryAccount } from '../types';

export interface CashSession {
  id: string;
  openedAt: string | null;
  treasuryAccountId: string | null;
  accountLabel: string | null;
  balanceExpected: number | null;
}

export interface Denomination {
  id: string;
  value: number;
  // "banknote" or "coin" when the platform says: two denominations may share a face value.
  kind: string | null;
}

export interface DifferenceReason {
  code: string;
  label: string;
}

// Above this (in the currency's unit), a closing difference needs a reason.
export const SIGNIFICANT_DIFFERENCE = 50;

// The accounts a drawer can be opened on at this shop: cash ones (an account without a type
// counts as cash), of this shop or of none.
export function cashAccounts(accounts: readonly TreasuryAccount[], shopId: string) {
  return accounts.filter(
    (a) =>
      (!a.type || a.type.toLowerCase().includes('cash')) &&
      (a.shopId === null || a.shopId === shopId),
  );
}

// The platform lists the company's open sessions, every shop's: the bar shows only one whose
// drawer is one of this shop's cash accounts, never a neighbour's.
export function sessionForShop(
  sessions: readonly CashSession[],
  accounts: readonly TreasuryAccount[],
): CashSession | null {
  const ids = new Set(accounts.map((a) => a.id));
  return sessions.find((s) => s.treasuryAccountId !== null && ids.has(s.treasuryAccountId)) ?? null;
}

// Counts as typed, by denomination id. A field that does not hold a whole count is an error,
// never a silent 0 that would record a false difference.
export type CountTexts = Record<string, string>;

export interface CountReading {
  // Only the denominations counted above 0, in the grid's order.
  details: { denomination_id: string; quantity: number }[];
  total: number;
  errors: Record<string, string>;
}

export function readCounts(
  denominations: readonly Denomination[],
  texts: CountTexts,
  currencyCode: string | null,
): CountReading {
  const details: CountReading['details'] = [];
  const errors: Record<string, string> = {};
  let minor = 0;
  for (const d of denominations) {
    const parsed = parseCount(texts[d.id] ?? '');
    if (!parsed.ok) {
      errors[d.id] = parsed.message;
      continue;
    }
    if (parsed.value > 0) {
      details.push({ denomination_id: d.id, quantity: parsed.value });
      minor += toMinor(d.value, currencyCode) * parsed.value;
    }
  }
  return { details, total: fromMinor(minor, currencyCode), errors };
}

export type CountedAmount = { ok: true; value: number } | { ok: false; message: string };

// The single "Montant compté" field, used when the currency has no denominations.
export function readCountedAmount(text: string): CountedAmount {
  const parsed = parseAmount(text);
  if (!parsed.ok) return parsed;
  if (parsed.value < 0) return { ok: false, message: NOT_AN_AMOUNT };
  return parsed;
}

// A list the dialogs fetch from the platform, or the fact that it could not be fetched: an
// empty list is the company's configuration, a failed call is not, and the two read apart.
export type Fetched<T> = { available: true; items: T[] } | { available: false };

export const DENOMINATIONS_UNAVAILABLE = 'Coupures indisponibles : saisissez le fond de caisse.';
export const COUNT_DENOMINATIONS_UNAVAILABLE =
  'Coupures indisponibles : saisissez le montant compté.';
export const REASONS_UNAVAILABLE = 'Raisons indisponibles : saisissez la raison de l’écart.';
// The reason code a typed reason travels under, its text going with the notes.
export const TYPED_REASON_CODE = 'other';

// How the opening float is entered: counted by denomination; one typed amount when the list
// could not be fetched, so that a network failure never opens the drawer at 0 unasked; or not
// at all when the currency has no denomination configured.
export type FloatEntry = 'count' | 'amount' | 'none';

export function floatEntry(denominations: Fetched<Denomination>): FloatEntry {
  if (!denominations.available) return 'amount';
  return denominations.items.length > 0 ? 'count' : 'none';
}

export interface OpeningFloat {
  total: number;
  details: CountReading['details'];
  errors: Record<string, string>;
  amountError: string | null;
  // Whether the float can be sent: counts that all read, or a typed amount that does. An empty
  // amount field is not 0.
  ready: boolean;
}

export function readOpeningFloat(
  denominations: Fetched<Denomination>,
  counts: CountTexts,
  amountText: string,
  currencyCode: string | null,
): OpeningFloat {
  if (floatEntry(denominations) === 'amount') {
    const amount = readCountedAmount(amountText);
    return {
      total: amount.ok ? amount.value : 0,
      details: [],
      errors: {},
      amountError: amount.ok ? null : amount.message,
      ready: amount.ok && amountText.trim() !== '',
    };
  }
  const reading = readCounts(
    denominations.available ? denominations.items : [],
    counts,
    currencyCode,
  );
  const errors = reading.errors;
  return { ...reading, amountError: null, ready: Object.keys(errors).length === 0 };
}

// The reason and notes a close sends: the chosen code, or, when the platform's reasons could
// not be fetched, the typed reason under the catch-all code with its text heading the notes.
// A null reason means none given yet.
export function closingReason(
  reasons: Fetched<DifferenceReason>,
  chosen: string,
  typed: string,
  notes: string,
): { reason: string | null; notes: string } {
  if (reasons.available) return { reason: chosen || null, notes };
  const text = typed.trim();
  if (!text) return { reason: null, notes };
  return { reason: TYPED_REASON_CODE, notes: [text, notes.trim()].filter(Boolean).join('\n') };
}

export interface Difference {
  amount: number;
  significant: boolean;
}

// Counted minus expected; a session with no expected balance has nothing to differ from.
export function closingDifference(
  counted: number,
  expected: number | null,
  currencyCode: string | null,
): Difference {
  if (expected === null) return { amount: 0, significant: false };
  const minor = toMinor(counted, currencyCode) - toMinor(expected, currencyCode);
  return {
    amount: fromMinor(minor, currencyCode),
    significant: Math.abs(minor) > toMinor(SIGNIFICANT_DIFFERENCE, currencyCode),
  };
}

export function signedText(amount: number, format: (n: number) => string): string {
  return amount > 0 ? `+${format(amount)}` : format(amount);
}

export type BarState =
  | { kind: 'hidden' }
  | { kind: 'offline' }
  | { kind: 'checking' }
  | { kind: 'open'; session: CashSession }
  | { kind: 'closed' };

export interface BarView {
  tone: 'grey' | 'green' | 'amber';
  text: string;
  action: 'open' | 'close' | null;
}

export interface BarRights {
  canOpen: boolean;
  canClose: boolean;
}

export function openingTime(openedAt: string | null): string | null {
  if (!openedAt) return null;
  const date = new Date(openedAt);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

export function barView(
  state: BarState,
  rights: BarRights,
  format: (n: number) => string,
): BarView | null {
  switch (state.kind) {
    case 'hidden':
      return null;
    case 'offline':
      return { tone: 'grey', text: 'Gestion de caisse indisponible hors ligne.', action: null };
    case 'checking':
      return { tone: 'grey', text: 'Vérification de la caisse…', action: null };
    case 'closed':
      return {
        tone: 'amber',
        text: 'Caisse fermée — ouvrez une session pour encaisser en espèces.',
        action: rights.canOpen ? 'open' : null,
      };
    case 'open': {
      const { session } = state;
      let text = 'Caisse ouverte';
      if (session.accountLabel) text += ` · ${session.accountLabel}`;
      const time = openingTime(session.openedAt);
      if (time) text += ` · depuis ${time}`;
      if (session.balanceExpected !== null) text += ` · attendu ${format(session.balanceExpected)}`;
      return { tone: 'green', text, action: rights.canClose ? 'close' : null };
    }
  }
}

// Reading the platform's answers: anything missing or of the wrong kind reads as absent.
const text = (v: unknown): string | null =>
  typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : null;
const record = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export function toSession(raw: unknown): CashSession | null {
  const s = record(raw);
  const id = text(s.id);
  if (!id) return null;
  const account = record(s.treasury_account);
  const expected = s.balance_expected;
  return {
    id,
    openedAt: text(s.opened_at),
    treasuryAccountId: text(s.treasury_account_id) ?? text(account.id),
    accountLabel: text(account.label),
    balanceExpected: typeof expected === 'number' && Number.isFinite(expected) ? expected : null,
  };
}

export function toSessions(body: unknown): CashSession[] {
  const data = record(body).data;
  return Array.isArray(data) ? data.map(toSession).filter((s) => s !== null) : [];
}

export function toDenominations(body: unknown): Denomination[] {
  const data = record(body).data;
  if (!Array.isArray(data)) return [];
  const out: Denomination[] = [];
  for (const raw of data) {
    const d = record(raw);
    const id = text(d.id);
    const value = typeof d.value === 'number' ? d.value : Number(d.value);
    if (id && Number.isFinite(value)) out.push({ id, value, kind: text(d.type) });
  }
  return out;
}

export function toReasons(body: unknown): DifferenceReason[] {
  return Object.entries(record(record(body).difference_reasons))
    .filter(([code]) => code !== 'none')
    .map(([code, label]) => ({ code, label: String(label) }));
}

export const KIND_LABELS: Record<string, string> = { banknote: 'billet', coin: 'pièce' };

// What the open call sends: the details only when there is a balance, the notes only when typed.
// A typed float has no details: an empty list would claim a count that does not match it.
export function openPayload(
  accountId: string,
  reading: Pick<CountReading, 'total' | 'details'>,
  notes: string,
) {
  const payload: Record<string, unknown> = {
    treasury_account_id: accountId,
    balance_start: reading.total,
  };
  if (reading.total > 0 && reading.details.length > 0) payload.cash_count_details = reading.details;
  const trimmed = notes.trim();
  if (trimmed) payload.metadata = { notes: trimmed };
  return payload;
}

export function closePayload(
  counted: number,
  details: CountReading['details'] | null,
  reason: string | null,
  notes: string,
) {
  const payload: Record<string, unknown> = { balance_counted: counted };
  if (details && details.length > 0) payload.cash_count_details = details;
  if (reason) payload.difference_reason = reason;
  const trimmed = notes.trim();
  if (trimmed) payload.notes = trimmed;
  return payload;
}
