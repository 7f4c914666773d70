import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invalidateTables, useDataLayer } from '../../data';
import { errorText, invoke } from '../../lib/bridge';
import { companyIdOf, companyNameOf, useSessionState } from '../../session';
import { useSync } from '../../sync';
import { dispatchPrint } from '../../printing';
import { useFinishSale } from '../checkout';
import { useAdminRequest } from '../cashRegister';
import { useCashSessionStart } from '../report/cashSessionStart';
import { newCart, type Cart } from '../types';
import { computeTotals, useConfiguredAdd } from '../cart';
import { useDrafts } from '../drafts';
import { useMessageBar } from './messageBar';
import { useProductsOnly } from './shopChoice';
import { hasPermission, tillFlags } from './tillSettings';
import { usePosReporter } from '../usageEvents';
import { useMediaQuery } from './useMediaQuery';
import { useScanQueue } from './useScanQueue';
import { START_FAILURE, useTillData } from './useTillData';
import { useTillDialogs } from './useTillDialogs';
import { useTillKeyboard } from './useTillKeyboard';

export const SCAN_IGNORED_DURING_PAYMENT =
  'Scan ignoré : le paiement est en cours. Terminez ou fermez le paiement avant de scanner.';

// A sale writes its order, payments and ledger rows, and takes the sold goods out of stock.
const SOLD_TABLES = [
  'orders',
  'payments',
  'products',
  'product_variants',
  '_outbox',
  'sale_ledger',
  'sale_ledger_taxes',
];

// Everything the till's screen holds: the signed-in cashier, the cart and what it is sold
// from, the dialogs, and the keys and scans that act on them.
export function useTill() {
  const { user } = useSessionState();
  const companyId = companyIdOf(user) ?? '';
  const userId = typeof user?.sub === 'string' ? user.sub : null;
  const cashier = typeof user?.name === 'string' ? user.name : null;
  const { db, status: storeStatus, failure } = useDataLayer();
  const { status: syncStatus, online, syncNow } = useSync();
  const queryClient = useQueryClient();
  const admin = useAdminRequest();
  // What a sale or a new customer is said to be saved as: "hors ligne" when the network is off
  // or the platform did not answer the last sync.
  const reachable = online && syncStatus?.status !== 'offline';
  const report = usePosReporter();
  const messages = useMessageBar();
  const { show } = messages;
  const wide = useMediaQuery('(min-width: 1024px)');
  const dialogs = useTillDialogs();
  const [sessionOpenedAt, setSessionOpenedAt] = useCashSessionStart(companyId);

  const [cart, setCart] = useState<Cart>(() => newCart(''));
  // The receipt switch keeps its position from one sale to the next.
  const [printReceipt, setPrintReceipt] = useState(true);
  const searchInputRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    if (storeStatus === 'unavailable') show(failure || START_FAILURE);
  }, [storeStatus, failure, show]);
  const data = useTillData({ db, companyId, userId, cart, setCart, show });
  const { reference, settings, code, cartRef } = data;

  const flags = useMemo(() => tillFlags(settings), [settings]);
  const can = useCallback(
    (permission: string) => hasPermission(settings.permissions, permission),
    [settings.permissions],
  );
  const shop = reference.shops.find((s) => s.id === cart.shopId) ?? null;
  const currencyName = shop?.currencyName ?? 'FCFA';
  const totals = useMemo(() => computeTotals(cart, reference), [cart, reference]);
  const checkoutDisabled = cart.items.length === 0 || shop === null;
  const catalogueReady = companyId === '' || data.startedFor === companyId;

  useEffect(() => {
    if (cart.shopId !== '') report('pos_session_opened', { shop_id: cart.shopId });
  }, [cart.shopId, report]);

  const { configuredAdd, dialogs: addDialogs } = useConfiguredAdd({
    cart,
    setCart,
    allowNegativeStock: flags.allowNegativeStock,
    variables: settings.variables,
    report,
    showMessage: show,
    currencyName,
  });
  // The hook also keeps the cart saved as its shop's active cart.
  const drafts = useDrafts({
    db,
    companyId,
    cart,
    setCart,
    showMessage: show,
    onRestored: () => {
      if (!wide) dialogs.setCartOpen(true);
    },
  });
  const handleScan = useScanQueue({ db, started: data.started, cartRef, add: configuredAdd, show });

  const [productsOnly, changeProductsOnly] = useProductsOnly();

  const { setPaymentOpen } = dialogs;
  const openPayment = useCallback(() => {
    // The dialog reports "pos_checkout_started" as it opens.
    if (!checkoutDisabled) setPaymentOpen(true);
  }, [checkoutDisabled, setPaymentOpen]);

  const sale = useFinishSale({
    db,
    companyId,
    shop,
    cart,
    totals,
    reference,
    deviceCode: code,
    startNewCart: async (shopId) => setCart(newCart(shopId)),
    closeCheckout: () => {
      dialogs.setPaymentOpen(false);
      dialogs.setCartOpen(false);
    },
    reloadCatalogue: () => void invalidateTables(queryClient, SOLD_TABLES),
    showMessage: show,
    report,
    online: reachable,
    syncNow: () => syncNow(),
    print: (receipt) => dispatchPrint(receipt),
    companyName: companyNameOf(user),
    cashier,
    cashierId: userId,
    showQrCode: flags.showQrCodeOnInvoice,
  });

  useTillKeyboard({
    cameraOpen: dialogs.cameraOpen,
    paymentOpen: dialogs.paymentOpen,
    newCustomerOpen: dialogs.newCustomerOpen,
    onScan: (code) => void handleScan(code),
    onScanIgnoredDuringPayment: () => show(SCAN_IGNORED_DURING_PAYMENT),
    onSearchShortcut: () => {
      searchInputRef.current?.focus();
      searchInputRef.current?.select();
    },
    onToggleView: () => changeProductsOnly(!productsOnly),
    onToggleFullScreen: () => {
      void invoke('window|is_fullscreen', {})
        .then((on) => invoke('window|set_fullscreen', { value: !on }))
        .catch((e: unknown) => console.warn(`[pos] full screen failed: ${errorText(e)}`));
    },
    onEnter: openPayment,
  });

  return {
    user,
    companyId,
    cashier,
    db,
    online,
    reachable,
    syncNow,
    admin,
    report,
    messages,
    wide,
    dialogs,
    sessionOpenedAt,
    setSessionOpenedAt,
    cart,
    setCart,
    printReceipt,
    setPrintReceipt,
    searchInputRef,
    data,
    flags,
    can,
    shop,
    currencyName,
    totals,
    checkoutDisabled,
    catalogueReady,
    configuredAdd,
    addDialogs,
    drafts,
    handleScan,
    productsOnly,
    changeProductsOnly,
    openPayment,
    sale,
  };
}

export type Till = ReturnType<typeof useTill>;
