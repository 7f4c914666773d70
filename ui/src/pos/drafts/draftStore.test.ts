import { describe, expect, it } from 'vitest';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { newCart, type Cart } from '../types';
import { cartOf, line } from '../cart/testing/items';
import {
  activeCartId,
  deleteDraft,
  listDrafts,
  loadActiveCart,
  restoreDraft,
  saveActiveCart,
  saveDraft,
} from './draftStore';

const { twin, db } = setupSqlTwin();

const inShop = (shopId: string, ...titles: string[]): Cart => ({
  ...cartOf(...titles.map((title) => line(1, { id: title, title }))),
  shopId,
});

type Row = { id: string; company_id: string; shop_id: string; cart_json: string; saved_at: number };
const rows = () => twin.db.prepare('SELECT * FROM pos_drafts ORDER BY id').all() as Row[];
const insertRow = (id: string, shopId: string, cartJson: string, savedAt: number) =>
  twin.db
    .prepare('INSERT INTO pos_drafts VALUES (?, ?, ?, ?, ?)')
    .run(id, 'c1', shopId, cartJson, savedAt);

// Fails every write of the active cart rows matching `pattern`, so that a batch fails on its
// last statement, after the others have run.
const failActiveWrites = (pattern = 'active:%') =>
  twin.db.exec(`
    CREATE TRIGGER fail_active_insert BEFORE INSERT ON pos_drafts WHEN NEW.id LIKE '${pattern}'
      BEGIN SELECT RAISE(ABORT, 'disk full'); END;
    CREATE TRIGGER fail_active_update BEFORE UPDATE ON pos_drafts WHEN NEW.id LIKE '${pattern}'
      BEGIN SELECT RAISE(ABORT, 'disk full'); END;`);

describe('active cart', () => {
  it('is kept per company and shop and rewritten in place', async () => {
    await saveActiveCart(db, 'c1', inShop('s1', 'Thé'), 1000);
    await saveActiveCart(db, 'c1', inShop('s2', 'Riz'), 1000);
    await saveActiveCart(db, 'c1', inShop('s1', 'Café', 'Thé'), 2000);
    expect((await loadActiveCart(db, 'c1', 's1'))?.items.map((l) => l.title)).toEqual([
      'Café',
      'Thé',
    ]);
    expect((await loadActiveCart(db, 'c1', 's2'))?.items.map((l) => l.title)).toEqual(['Riz']);
    expect(await loadActiveCart(db, 'c2', 's1')).toBeNull();
    expect(rows().map((r) => [r.id, r.saved_at])).toEqual([
      ['active:c1:s1', 2000],
      ['active:c1:s2', 1000],
    ]);
  });

  it('round-trips every field of a line', async () => {
    const cart: Cart = {
      ...inShop('s1'),
      customer: { id: 'k1', name: 'Awa', email: null, phone: '+225' },
      discountIds: ['d1'],
      taxIds: ['t1', 't2'],
      items: [
        {
          ...line(2, { id: 'v1::svc::0a1b2c3d', stockQuantity: 4, followStock: true }),
          professionals: [{ userId: 'u1', label: 'Awa', startDatetime: '2026-12-15T14:30' }],
        },
      ],
    };
    await saveActiveCart(db, 'c1', cart);
    expect(await loadActiveCart(db, 'c1', 's1')).toEqual(cart);
  });

  it('is not saved without a shop', async () => {
    await saveActiveCart(db, 'c1', inShop('', 'Thé'));
    expect(rows()).toEqual([]);
  });

  it.each(['{not json', '42', 'null', '{"shopId":"s1"}'])('reads "%s" as no cart', async (text) => {
    insertRow(activeCartId('c1', 's1'), 's1', text, 1);
    expect(await loadActiveCart(db, 'c1', 's1')).toBeNull();
  });
});

describe('drafts', () => {
  it('lists the company drafts of every shop newest first, skipping active carts and bad rows', async () => {
    insertRow('d-old', 's1', JSON.stringify(inShop('s1', 'Ancien')), 100);
    insertRow('d-new', 's2', JSON.stringify(inShop('s2', 'Récent')), 300);
    insertRow('d-bad', 's1', '{broken', 400);
    insertRow(activeCartId('c1', 's1'), 's1', JSON.stringify(inShop('s1', 'Actif')), 500);
    twin.db
      .prepare('INSERT INTO pos_drafts VALUES (?, ?, ?, ?, ?)')
      .run('d-other', 'c2', 's1', JSON.stringify(inShop('s1')), 600);
    const drafts = await listDrafts(db, 'c1');
    expect(drafts.map((d) => [d.id, d.savedAt, d.cart.items[0].title])).toEqual([
      ['d-new', 300, 'Récent'],
      ['d-old', 100, 'Ancien'],
    ]);
  });

  it('saves a draft with a version-7 id and empties the active cart of its shop', async () => {
    const cart = inShop('s1', 'Café', 'Thé');
    await saveActiveCart(db, 'c1', cart, 1);
    const draft = await saveDraft(db, 'c1', cart, Date.UTC(2026, 11, 15));
    expect(draft.id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(await listDrafts(db, 'c1')).toEqual([draft]);
    expect(await loadActiveCart(db, 'c1', 's1')).toEqual(newCart('s1'));
  });

  it('changes nothing when saving a draft fails half-way', async () => {
    const cart = inShop('s1', 'Café');
    await saveActiveCart(db, 'c1', cart, 1);
    failActiveWrites();
    await expect(saveDraft(db, 'c1', cart)).rejects.toMatch(/disk full/);
    expect(await listDrafts(db, 'c1')).toEqual([]);
    expect(await loadActiveCart(db, 'c1', 's1')).toEqual(cart);
  });

  it('deletes a draft', async () => {
    const draft = await saveDraft(db, 'c1', inShop('s1', 'Café'));
    await deleteDraft(db, draft.id);
    expect(await listDrafts(db, 'c1')).toEqual([]);
  });
});

describe('restoreDraft', () => {
  it('restores into an empty till: the draft goes, its cart becomes the active cart', async () => {
    const draft = await saveDraft(db, 'c1', inShop('s1', 'Café', 'Thé'), 10);
    const restored = await restoreDraft(db, 'c1', newCart('s1'), draft, 20);
    expect(restored).toEqual({ cart: draft.cart, parked: null });
    expect(await listDrafts(db, 'c1')).toEqual([]);
    expect(await loadActiveCart(db, 'c1', 's1')).toEqual(draft.cart);
  });

  it('parks a cart with lines of another shop and empties that shop', async () => {
    const draft = await saveDraft(db, 'c1', inShop('sA', 'Café'), 10);
    const onTill = inShop('sB', 'Riz');
    await saveActiveCart(db, 'c1', onTill, 15);
    const restored = await restoreDraft(db, 'c1', onTill, draft, 20);
    expect(restored.parked?.cart).toEqual(onTill);
    expect(await listDrafts(db, 'c1')).toEqual([restored.parked]);
    expect(await loadActiveCart(db, 'c1', 'sA')).toEqual(draft.cart);
    expect(await loadActiveCart(db, 'c1', 'sB')).toEqual(newCart('sB'));
  });

  it('empties the active cart of the shop left, even when the till showed it empty', async () => {
    // The last line was just removed: the empty cart's own save had not run yet.
    const draft = await saveDraft(db, 'c1', inShop('sA', 'Café'), 10);
    await saveActiveCart(db, 'c1', inShop('sB', 'Riz'), 15);
    const restored = await restoreDraft(db, 'c1', newCart('sB'), draft, 20);
    expect(restored.parked).toBeNull();
    expect(await loadActiveCart(db, 'c1', 'sB')).toEqual(newCart('sB'));
  });

  it('parks a cart of the same shop and replaces it', async () => {
    const draft = await saveDraft(db, 'c1', inShop('s1', 'Café'), 10);
    const onTill = inShop('s1', 'Riz');
    const restored = await restoreDraft(db, 'c1', onTill, draft, 20);
    expect((await listDrafts(db, 'c1')).map((d) => d.cart)).toEqual([onTill]);
    expect(await loadActiveCart(db, 'c1', 's1')).toEqual(draft.cart);
    expect(restored.cart).toEqual(draft.cart);
  });

  it('changes nothing when the batch fails half-way', async () => {
    const draft = await saveDraft(db, 'c1', inShop('sA', 'Café'), 10);
    const onTill = inShop('sB', 'Riz');
    await saveActiveCart(db, 'c1', onTill, 15);
    const before = rows();
    failActiveWrites(activeCartId('c1', 'sA'));
    await expect(restoreDraft(db, 'c1', onTill, draft, 20)).rejects.toMatch(/disk full/);
    expect(rows()).toEqual(before);
  });
});
