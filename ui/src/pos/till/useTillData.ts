import { useCallback, useEffect, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { localRead, queryKeys, useQueryAnswers, type LocalDatabase } from '../../data';
import { errorText } from '../../lib/bridge';
import { durableDeviceCode } from '../../data/device';
import { storedDeviceCode } from '../../lib/device';
import { loadActiveCart } from '../drafts';
import { liveCustomerIds, NO_ADDED_CUSTOMERS, type AddedCustomers } from '../customers';
import { newCart, type Cart, type ReferenceData, type TillSettings } from '../types';
import { renamedCustomer } from './customerRename';
import { EMPTY_REFERENCE_DATA, loadReferenceData } from './referenceData';
import { chooseShop, storedShopId, storeShopId } from './shopChoice';
import { EMPTY_TILL_SETTINGS, loadTillSettings } from './tillSettings';

export const START_FAILURE = 'Impossible de charger les données POS.';

// What the till's lists and settings are read from. Products only name the shops of a company
// whose shops were never synced, which a sale's stock change leaves alone: a sale does not read
// the lists again. The active cart read with them changes under the till only by a push, and a
// sync reads every synced table again.
const TILL_TABLES = [
  'shops',
  'taxes',
  'discounts',
  'discount_shops',
  'customers',
  'treasury_accounts',
  'users',
  'companies',
  'product_shops',
];

interface TillDataOptions {
  db: LocalDatabase | null;
  companyId: string;
  userId: string | null;
  cart: Cart;
  setCart: (update: Cart | ((c: Cart) => Cart)) => void;
  show: (message: string) => void;
}

// The till's reference lists and settings, read at start and again whenever their tables change
// (after each sync). The first answer for a company starts the till: the store's code, the shop,
// and that shop's saved cart. A later answer keeps the cart in step: a customer the push renamed,
// a shop that no longer exists. Only the answer to the latest read is applied.
export function useTillData({ db, companyId, userId, cart, setCart, show }: TillDataOptions) {
  const [reference, setReference] = useState<ReferenceData>(EMPTY_REFERENCE_DATA);
  // Customers created or found here since the lists were last read: the picker keeps them where
  // they were put until then.
  const [addedCustomers, setAddedCustomers] = useState<AddedCustomers>(NO_ADDED_CUSTOMERS);
  const [settings, setSettings] = useState<TillSettings>(EMPTY_TILL_SETTINGS);
  // The store's code, read in the start sequence before anything can be sold.
  const [code, setCode] = useState(() => storedDeviceCode() ?? '');
  // Set once the start sequence has put the shop's cart on screen.
  const [started, setStarted] = useState(false);
  // The company whose start load has finished, well or not. Until then the shop is unknown, and
  // a catalogue read then would show every shop's products, and hold up the chosen shop's reads.
  const [startedFor, setStartedFor] = useState<string | null>(null);

  const cartRef = useRef(cart);
  useEffect(() => {
    cartRef.current = cart;
  });

  const queryKey = queryKeys.joined('till', TILL_TABLES, { companyId, userId });
  useQuery({
    ...localRead,
    queryKey,
    queryFn: async () => {
      const shown = cartRef.current;
      const [ref, tillSettings, stored] = await Promise.all([
        loadReferenceData(db!, companyId),
        loadTillSettings(db!, companyId, userId),
        shown.shopId ? loadActiveCart(db!, companyId, shown.shopId) : Promise.resolve(null),
      ]);
      // Whether the customers of the cart on screen and of the stored cart are still in the
      // store: a push that renamed one shows there.
      const ids = [shown.customer?.id, stored?.customer?.id].filter((id): id is string => !!id);
      const known = await liveCustomerIds(db!, companyId, ids);
      return [ref, tillSettings, stored, known] as const;
    },
    enabled: db !== null && companyId !== '',
  });

  // Each answer keeps its token: the work that follows an older answer, or one that arrives after
  // the screen closed, is dropped.
  const answers = useRef(0);
  useEffect(
    () => () => {
      answers.current += 1;
    },
    [],
  );

  const start = async (ref: ReferenceData, current: () => boolean) => {
    try {
      const device = await durableDeviceCode(db!);
      if (!current()) return;
      setCode(device);
      const shopId = chooseShop(ref.shops, storedShopId(companyId));
      const active = shopId ? await loadActiveCart(db!, companyId, shopId) : null;
      if (!current()) return;
      setCart((c) => (c.shopId !== '' || c.items.length > 0 ? c : (active ?? newCart(shopId))));
      setStarted(true);
    } catch (e) {
      if (current()) show(errorText(e) || START_FAILURE);
    }
    if (current()) setStartedFor(companyId);
  };

  const follow = (ref: ReferenceData, stored: Cart | null, known: ReadonlySet<string>) => {
    // A customer created here and then pushed has the platform's id now: the push rewrote the
    // stored cart, and the cart on screen takes the new id before its next autosave could write
    // the old one back.
    const renamed = renamedCustomer(cartRef.current, stored, known);
    if (renamed) {
      setCart((c) => (c.customer?.id === renamed.from ? { ...c, customer: renamed.to } : c));
    }
    const now = cartRef.current;
    if (
      ref.shops.length > 0 &&
      now.items.length === 0 &&
      !ref.shops.some((s) => s.id === now.shopId)
    ) {
      const shopId = chooseShop(ref.shops, storedShopId(companyId));
      storeShopId(companyId, shopId);
      setCart(newCart(shopId));
    }
  };

  useQueryAnswers<readonly [ReferenceData, TillSettings, Cart | null, Set<string>]>(queryKey, {
    onData: ([ref, tillSettings, stored, known]) => {
      const token = ++answers.current;
      setReference(ref);
      setAddedCustomers(NO_ADDED_CUSTOMERS);
      setSettings(tillSettings);
      if (startedFor === companyId) follow(ref, stored, known);
      else void start(ref, () => token === answers.current);
    },
    // A failure at start is said; afterwards the previous lists stay, and nothing is said.
    onError: (e) => {
      ++answers.current;
      if (startedFor === companyId) {
        console.warn(`[pos] reload after sync failed: ${errorText(e)}`);
        return;
      }
      show(errorText(e) || START_FAILURE);
      setStartedFor(companyId);
    },
  });

  // Another shop, chosen while the cart is empty: its saved cart comes back.
  const chooseShopId = useCallback(
    async (shopId: string) => {
      if (!db || cartRef.current.items.length > 0) return;
      storeShopId(companyId, shopId);
      try {
        const active = await loadActiveCart(db, companyId, shopId);
        setCart(active ?? newCart(shopId));
      } catch (e) {
        show(errorText(e));
        setCart(newCart(shopId));
      }
    },
    [db, companyId, setCart, show],
  );

  return {
    reference,
    addedCustomers,
    setAddedCustomers,
    settings,
    code,
    started,
    startedFor,
    cartRef,
    chooseShop: chooseShopId,
  };
}
