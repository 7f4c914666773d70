import type { LocalDatabase, SqlStatement } from '../../data/localDatabase';
import { uuidv7 } from '../../data/ids';
import { newCart, type Cart } from '../types';

// A parked cart as the till shows it.
export interface SavedDraft {
  id: string;
  savedAt: number;
  cart: Cart;
}

const ACTIVE_PREFIX = 'active:';

// Each shop of a company has one active cart row, rewritten after every change.
export function activeCartId(companyId: string, shopId: string): string {
  return `${ACTIVE_PREFIX}${companyId}:${shopId}`;
}

const UPSERT =
  'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?) ' +
  'ON CONFLICT(id) DO UPDATE SET cart_json = excluded.cart_json, saved_at = excluded.saved_at';
const INSERT =
  'INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?)';

function activeCartWrite(companyId: string, cart: Cart, now: number): SqlStatement {
  return {
    query: UPSERT,
    values: [
      activeCartId(companyId, cart.shopId),
      companyId,
      cart.shopId,
      JSON.stringify(cart),
      now,
    ],
  };
}

function draftInsert(companyId: string, draft: SavedDraft): SqlStatement {
  return {
    query: INSERT,
    values: [draft.id, companyId, draft.cart.shopId, JSON.stringify(draft.cart), draft.savedAt],
  };
}

// A stored text that does not read back as a cart counts as no cart at all.
function parseCart(text: unknown): Cart | null {
  if (typeof text !== 'string') return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    return Array.isArray((value as Cart).items) ? (value as Cart) : null;
  } catch {
    return null;
  }
}

export async function saveActiveCart(
  db: LocalDatabase,
  companyId: string,
  cart: Cart,
  now: number = Date.now(),
): Promise<void> {
  if (!cart.shopId) return;
  const { query, values } = activeCartWrite(companyId, cart, now);
  await db.execute(query, values);
}

export async function loadActiveCart(
  db: LocalDatabase,
  companyId: string,
  shopId: string,
): Promise<Cart | null> {
  const rows = await db.select<{ cart_json: unknown }>(
    'SELECT cart_json FROM pos_drafts WHERE id = ?',
    [activeCartId(companyId, shopId)],
  );
  return rows.length > 0 ? parseCart(rows[0].cart_json) : null;
}

// Drafts of every shop of the company, newest first.
export async function listDrafts(db: LocalDatabase, companyId: string): Promise<SavedDraft[]> {
  const rows = await db.select<{ id: string; cart_json: unknown; saved_at: number }>(
    'SELECT id, cart_json, saved_at FROM pos_drafts ' +
      'WHERE company_id = ? AND substr(id, 1, 7) <> ? ORDER BY saved_at DESC, id DESC',
    [companyId, ACTIVE_PREFIX],
  );
  return rows.flatMap((row) => {
    const cart = parseCart(row.cart_json);
    return cart ? [{ id: row.id, savedAt: Number(row.saved_at), cart }] : [];
  });
}

// The draft and the emptied active cart are written together: a crash between the two would
// otherwise leave the same goods in the draft and in the shop's active cart.
export async function saveDraft(
  db: LocalDatabase,
  companyId: string,
  cart: Cart,
  now: number = Date.now(),
): Promise<SavedDraft> {
  const draft: SavedDraft = { id: uuidv7(now), savedAt: now, cart };
  const statements = [draftInsert(companyId, draft)];
  if (cart.shopId) statements.push(activeCartWrite(companyId, newCart(cart.shopId), now));
  await db.batch(statements);
  return draft;
}

export interface RestoredDraft {
  // The restored cart, now the active cart of its own shop.
  cart: Cart;
  // The cart that was on the till, parked as a new draft; null when it had no line.
  parked: SavedDraft | null;
}

// Parks the current cart, removes the draft and makes its cart the active one in one batch, so
// that a crash can neither lose the draft nor leave its goods in two carts.
export async function restoreDraft(
  db: LocalDatabase,
  companyId: string,
  current: Cart,
  draft: SavedDraft,
  now: number = Date.now(),
): Promise<RestoredDraft> {
  const parked = current.items.length > 0 ? { id: uuidv7(now), savedAt: now, cart: current } : null;
  const statements: SqlStatement[] = [];
  if (parked) statements.push(draftInsert(companyId, parked));
  // The shop left behind keeps an empty active cart: the parked goods leave it, and the till's
  // own save of the cart it had, still due, is dropped (the restored cart takes the active row
  // of its own shop just below).
  if (current.shopId && current.shopId !== draft.cart.shopId) {
    statements.push(activeCartWrite(companyId, newCart(current.shopId), now));
  }
  statements.push({ query: 'DELETE FROM pos_drafts WHERE id = ?', values: [draft.id] });
  if (draft.cart.shopId) statements.push(activeCartWrite(companyId, draft.cart, now));
  await db.batch(statements);
  return { cart: draft.cart, parked };
}

export async function deleteDraft(db: LocalDatabase, id: string): Promise<void> {
  await db.execute('DELETE FROM pos_drafts WHERE id = ?', [id]);
}
