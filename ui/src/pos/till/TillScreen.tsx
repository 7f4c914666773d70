import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { openDesktopDatabase, type LocalDatabase } from '../../data';
import { errorText, invoke } from '../../lib/bridge';
import { durableDeviceCode, storedDeviceCode } from '../../lib/device';
import { companyIdOf, companyNameOf, useSessionState } from '../../session';
import { useSync } from '../../sync';
import { dispatchPrint } from '../../printing';
import { PaymentDialog, useFinishSale } from '../checkout';
import { OrderListDialog } from '../orders';
import { ShiftReportDialog } from '../report';
import { ClosedSessionOffer } from '../report/ClosedSessionOffer';
import { useCashSessionStart } from '../report/cashSessionStart';
import { CashRegisterBar, useAdminRequest } from '../cashRegister';
import { CustomerSlot, withDiscovered } from '../customers';
import { formatMoney } from '../money';
import { newCart, type Cart, type ReferenceData, type TillSettings } from '../types';
import { CartOpenButton, CartPanel, useConfiguredAdd } from '../cart';
import { CataloguePane } from '../catalogue';
import { DraftStrip, loadActiveCart, useDrafts } from '../drafts';
import { changeQuantity, computeTotals } from '../cart';
import { findByBarcode } from '../catalogue';
import { CameraScanner } from './CameraScanner';
import { MessageBar, useMessageBar } from './messageBar';
import { renamedCustomer } from './customerRename';
import { EMPTY_REFERENCE_DATA, loadReferenceData } from './referenceData';
import {
  chooseShop,
  PRODUCTS_ONLY_KEY,
  readProductsOnly,
  storedShopId,
  storeShopId,
} from './shopChoice';
import { TillHeader } from './TillHeader';
import { EMPTY_TILL_SETTINGS, hasPermission, loadTillSettings, tillFlags } from './tillSettings';
import { usePosReporter } from './usageEvents';
import { useMediaQuery } from './useMediaQuery';
import { useTillKeyboard } from './useTillKeyboard';
import { PrinterSettingsDialog } from '../../printing';

const START_FAILURE = 'Impossible de charger les données POS.';
export const SCAN_IGNORED_DURING_PAYMENT =
  'Scan ignoré : le paiement est en cours. Terminez ou fermez le paiement avant de scanner.';

interface TillScreenProps {
  openDatabase?: () => Promise<LocalDatabase>;
}

export default function TillScreen({ openDatabase = openDesktopDatabase }: TillScreenProps) {
  const { user } = useSessionState();
  const companyId = companyIdOf(user) ?? '';
  const userId = typeof user?.sub === 'string' ? user.sub : null;
  const { status: syncStatus, online, syncNow } = useSync();
  const admin = useAdminRequest();
  const lastSyncAt = syncStatus?.lastSyncAt ?? null;
  // What a sale or a new customer is said to be saved as: "hors ligne" when the network is off
  // or the platform did not answer the last sync.
  const reachable = online && syncStatus?.status !== 'offline';
  const report = usePosReporter();
  const { message, show, dismiss } = useMessageBar();
  const wide = useMediaQuery('(min-width: 1024px)');

  const [db, setDb] = useState<LocalDatabase | null>(null);
  const [reference, setReference] = useState<ReferenceData>(EMPTY_REFERENCE_DATA);
  const [settings, setSettings] = useState<TillSettings>(EMPTY_TILL_SETTINGS);
  const [cart, setCart] = useState<Cart>(() => newCart(''));
  // Set once the start sequence has put the shop's cart on screen.
  const [started, setStarted] = useState(false);
  // The company whose start load has finished, well or not. Until then the shop is unknown, and
  // a catalogue read then would show every shop's products, and hold up the chosen shop's reads.
  const [startedFor, setStartedFor] = useState<string | null>(null);
  // Bumped after each sale: the catalogue shows the new stock.
  const [saleReloads, setSaleReloads] = useState(0);
  // The receipt switch keeps its position from one sale to the next.
  const [printReceipt, setPrintReceipt] = useState(true);
  // The store's code, read in the start sequence before anything can be sold.
  const [code, setCode] = useState(() => storedDeviceCode() ?? '');
  const [productsOnly, setProductsOnly] = useState(() => readProductsOnly());
  const [cameraOpen, setCameraOpen] = useState(false);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [newCustomerOpen, setNewCustomerOpen] = useState(false);
  const [ordersOpen, setOrdersOpen] = useState(false);
  // The history opened from the shift report on one sale.
  const [ordersSearch, setOrdersSearch] = useState<string | undefined>(undefined);
  const [reportOpen, setReportOpen] = useState(false);
  // A session closed here, whose report is offered until it is opened or dismissed.
  const [closedOffer, setClosedOffer] = useState(false);
  const [closedSession, setClosedSession] = useState<{
    openedAt: string | null;
    closedAt: number;
  } | null>(null);
  const [sessionOpenedAt, setSessionOpenedAt] = useCashSessionStart(companyId);
  const [printerSettingsOpen, setPrinterSettingsOpen] = useState(false);
  const [cartOpen, setCartOpen] = useState(false);
  const searchInputRef = useRef<HTMLInputElement | null>(null);

  const flags = useMemo(() => tillFlags(settings), [settings]);
  const can = useCallback(
    (permission: string) => hasPermission(settings.permissions, permission),
    [settings.permissions],
  );
  const shop = reference.shops.find((s) => s.id === cart.shopId) ?? null;
  const currencyName = shop?.currencyName ?? 'FCFA';
  const totals = useMemo(() => computeTotals(cart, reference), [cart, reference]);
  // The catalogue queries again at once after a sync or a sale.
  const reloadToken = (lastSyncAt ?? 0) + saleReloads;
  const checkoutDisabled = cart.items.length === 0 || shop === null;
  const catalogueReady = companyId === '' || startedFor === companyId;

  useEffect(() => {
    let live = true;
    openDatabase().then(
      (opened) => live && setDb(opened),
      (e: unknown) => live && show(errorText(e) || START_FAILURE),
    );
    return () => {
      live = false;
    };
  }, [openDatabase, show]);

  // Each load keeps its token: an answer to an older request, or one that arrives after the
  // screen closed, is dropped.
  const loads = useRef(0);
  useEffect(() => {
    if (!db || !companyId) return;
    const token = ++loads.current;
    const current = () => token === loads.current;
    void (async () => {
      try {
        const [ref, tillSettings, device] = await Promise.all([
          loadReferenceData(db, companyId),
          loadTillSettings(db, companyId, userId),
          durableDeviceCode(db),
        ]);
        if (!current()) return;
        setCode(device);
        setReference(ref);
        setSettings(tillSettings);
        const shopId = chooseShop(ref.shops, storedShopId(companyId));
        const active = shopId ? await loadActiveCart(db, companyId, shopId) : null;
        if (!current()) return;
        setCart((c) => (c.shopId !== '' || c.items.length > 0 ? c : (active ?? newCart(shopId))));
        setStarted(true);
      } catch (e) {
        if (current()) show(errorText(e) || START_FAILURE);
      }
      if (current()) setStartedFor(companyId);
    })();
    return () => {
      loads.current += 1;
    };
  }, [db, companyId, userId, show]);

  // After each completed sync: fresh lists, a fresh catalogue, and a shop that still exists.
  // Failures keep the previous data and say nothing.
  const cartRef = useRef(cart);
  useEffect(() => {
    cartRef.current = cart;
  });
  const seenSync = useRef(lastSyncAt);
  const syncLoads = useRef(0);
  useEffect(() => {
    if (lastSyncAt === seenSync.current) return;
    seenSync.current = lastSyncAt;
    if (!db || !companyId || lastSyncAt === null) return;
    const token = ++syncLoads.current;
    const shown = cartRef.current.shopId;
    void Promise.all([
      loadReferenceData(db, companyId),
      loadTillSettings(db, companyId, userId),
      shown ? loadActiveCart(db, companyId, shown) : Promise.resolve(null),
    ]).then(
      ([ref, tillSettings, stored]) => {
        if (token !== syncLoads.current) return;
        setReference(ref);
        setSettings(tillSettings);
        // A customer created here and then pushed has the platform's id now: the push rewrote
        // the stored cart, and the cart on screen takes the new id before its next autosave
        // could write the old one back.
        const renamed = renamedCustomer(cartRef.current, stored, ref);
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
      },
      (e: unknown) => console.warn(`[pos] reload after sync failed: ${errorText(e)}`),
    );
  }, [lastSyncAt, db, companyId, userId]);
  useEffect(
    () => () => {
      syncLoads.current += 1;
    },
    [],
  );

  useEffect(() => {
    if (cart.shopId !== '') report('pos_session_opened', { shop_id: cart.shopId });
  }, [cart.shopId, report]);

  const { configuredAdd, dialogs } = useConfiguredAdd({
    cart,
    setCart,
    allowNegativeStock: flags.allowNegativeStock,
    variables: settings.variables,
    report,
    showMessage: show,
    currencyName,
  });
  // The draft list follows the syncs like everything else (its token is the catalogue's); the
  // hook also keeps the cart saved as its shop's active cart.
  const drafts = useDrafts({
    db,
    companyId,
    cart,
    setCart,
    showMessage: show,
    onRestored: () => {
      if (!wide) setCartOpen(true);
    },
    reloadToken: lastSyncAt ?? 0,
  });
  const addRef = useRef(configuredAdd);
  useEffect(() => {
    addRef.current = configuredAdd;
  });

  // A scan made while the till opens waits for the shop's cart: added earlier, its line would
  // be lost or land in a cart of no shop.
  const waitingScans = useRef<string[]>([]);
  const startedRef = useRef(started);
  useEffect(() => {
    startedRef.current = started;
  });
  const handleScan = useCallback(
    async (code: string) => {
      if (!db || !startedRef.current) {
        waitingScans.current.push(code);
        return;
      }
      try {
        const item = await findByBarcode(db, code, cartRef.current.shopId);
        if (!item) {
          show(`Aucun produit trouvé pour le code ${code}.`);
          return;
        }
        // A refusal is already on the message bar, and a dialog has yet to add anything.
        if (addRef.current(item, 'barcode') === 'added') show(`${item.title} ajouté au panier.`);
      } catch (e) {
        show(errorText(e));
      }
    },
    [db, show],
  );

  useEffect(() => {
    if (!started) return;
    void (async () => {
      for (const code of waitingScans.current.splice(0)) await handleScan(code);
    })();
  }, [started, handleScan]);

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
    [db, companyId, show],
  );

  const changeProductsOnly = useCallback((value: boolean) => {
    setProductsOnly(value);
    localStorage.setItem(PRODUCTS_ONLY_KEY, value ? 'true' : 'false');
  }, []);

  const openPayment = useCallback(() => {
    // The dialog reports "pos_checkout_started" as it opens.
    if (checkoutDisabled) return;
    setPaymentOpen(true);
  }, [checkoutDisabled]);

  const cashier = typeof user?.name === 'string' ? user.name : null;
  const { recording, finish } = useFinishSale({
    db,
    companyId,
    shop,
    cart,
    totals,
    reference,
    deviceCode: code,
    startNewCart: async (shopId) => setCart(newCart(shopId)),
    closeCheckout: () => {
      setPaymentOpen(false);
      setCartOpen(false);
    },
    reloadCatalogue: () => setSaleReloads((n) => n + 1),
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
    cameraOpen,
    paymentOpen,
    newCustomerOpen,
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

  const cartPanel = (
    <CartPanel
      cart={cart}
      totals={totals}
      reference={reference}
      currencyName={currencyName}
      onChangeQuantity={(lineId, step) => {
        const change = changeQuantity(cartRef.current, lineId, step, {
          allowNegativeStock: flags.allowNegativeStock,
        });
        setCart(change.cart);
        for (const e of change.events) report(e.name, e.props);
      }}
      onDiscountIds={(ids) => setCart((c) => ({ ...c, discountIds: ids }))}
      onTaxIds={(ids) => setCart((c) => ({ ...c, taxIds: ids }))}
      onSaveDraft={() => void drafts.saveCurrent()}
      onCheckout={openPayment}
      checkoutDisabled={checkoutDisabled}
      customerSlot={
        db && (
          <CustomerSlot
            db={db}
            admin={admin}
            companyId={companyId || null}
            online={online}
            reachable={reachable}
            can={can}
            customers={reference.customers}
            selected={cart.customer}
            onSelect={(customer) => setCart((c) => ({ ...c, customer }))}
            onDiscovered={(found) =>
              setReference((r) => ({ ...r, customers: withDiscovered(r.customers, found) }))
            }
            onCreated={(customer) => {
              setReference((r) => ({ ...r, customers: [customer, ...r.customers] }));
              setCart((c) => ({ ...c, customer }));
            }}
            newCustomerOpen={newCustomerOpen}
            onNewCustomerOpenChange={setNewCustomerOpen}
            showMessage={show}
            syncNow={() => void syncNow()}
          />
        )
      }
      open={cartOpen}
      onClose={() => setCartOpen(false)}
    />
  );

  const draftStrip = drafts.drafts.length > 0 && (
    <div className="border-b border-l border-slate-200 bg-white px-3 py-2 lg:w-[360px] 2xl:w-[390px]">
      <DraftStrip
        drafts={drafts.drafts}
        onRestore={(d) => void drafts.restore(d)}
        onDelete={(d) => void drafts.remove(d)}
      />
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col bg-slate-50" data-testid="till">
      <TillHeader
        shops={reference.shops}
        shopId={cart.shopId}
        shopLocked={cart.items.length > 0}
        onChooseShop={(id) => void chooseShopId(id)}
        deviceCode={code}
        onOpenOrders={() => {
          setOrdersSearch(undefined);
          setOrdersOpen(true);
        }}
        onOpenReport={() => {
          setClosedOffer(false);
          setClosedSession(null);
          setReportOpen(true);
        }}
        onOpenPrinterSettings={() => setPrinterSettingsOpen(true)}
      />
      {flags.cashControlEnabled && (
        <CashRegisterBar
          admin={admin}
          online={online}
          can={can}
          shop={shop}
          treasuryAccounts={reference.treasuryAccounts}
          format={(amount) => formatMoney(amount, currencyName)}
          showMessage={show}
          onSessionOpenedAt={setSessionOpenedAt}
          onSessionClosed={(session, closedAt) => {
            setClosedSession({ openedAt: session.openedAt, closedAt });
            setClosedOffer(true);
          }}
        />
      )}
      {closedOffer && closedSession && (
        <ClosedSessionOffer
          onOpen={() => {
            setClosedOffer(false);
            setReportOpen(true);
          }}
          onDismiss={() => setClosedOffer(false)}
        />
      )}
      <MessageBar message={message} dismiss={dismiss} />
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col">
          {!wide && draftStrip}
          {db && !catalogueReady && (
            <p className="flex flex-1 items-center justify-center text-lg text-slate-500">
              Chargement du catalogue…
            </p>
          )}
          {db && catalogueReady && (
            <CataloguePane
              db={db}
              companyId={companyId}
              shopId={cart.shopId}
              currencyName={currencyName}
              cart={cart}
              allowNegativeStock={flags.allowNegativeStock}
              productsOnly={productsOnly}
              onProductsOnlyChange={changeProductsOnly}
              onAdd={configuredAdd}
              onError={show}
              reloadToken={reloadToken}
              searchInputRef={searchInputRef}
              onOpenScanner={() => setCameraOpen(true)}
              showShortcutLegend={wide}
            />
          )}
        </main>
        <div className="contents lg:flex lg:min-h-0 lg:flex-col">
          {wide && draftStrip}
          {cartPanel}
        </div>
      </div>
      {!wide && !cartOpen && (
        <CartOpenButton
          cart={cart}
          totals={totals}
          currencyName={currencyName}
          onOpen={() => setCartOpen(true)}
        />
      )}
      {dialogs}
      {shop && (
        <PaymentDialog
          open={paymentOpen}
          onClose={() => setPaymentOpen(false)}
          companyId={companyId}
          shop={shop}
          shopId={cart.shopId}
          itemCount={cart.items.length}
          totals={totals}
          treasuryAccounts={reference.treasuryAccounts}
          recording={recording}
          printReceipt={printReceipt}
          onPrintReceiptChange={setPrintReceipt}
          onFinish={finish}
          report={report}
        />
      )}
      <OrderListDialog
        open={ordersOpen}
        onClose={() => setOrdersOpen(false)}
        db={db}
        companyId={companyId}
        shops={reference.shops}
        reloadToken={lastSyncAt}
        showMessage={show}
        print={(receipt) => dispatchPrint(receipt)}
        syncNow={() => syncNow()}
        companyName={companyNameOf(user)}
        cashier={cashier}
        showQrCode={flags.showQrCodeOnInvoice}
        initialSearch={ordersSearch}
      />
      <ShiftReportDialog
        open={reportOpen}
        onClose={() => setReportOpen(false)}
        db={db}
        companyId={companyId}
        shop={shop}
        deviceCode={code}
        companyName={companyNameOf(user)}
        cashControl={flags.cashControlEnabled}
        sessionOpenedAt={sessionOpenedAt}
        closedSession={closedSession}
        reloadToken={reloadToken}
        onOpenInHistory={(reference) => {
          setReportOpen(false);
          setOrdersSearch(reference);
          setOrdersOpen(true);
        }}
      />
      <CameraScanner
        open={cameraOpen}
        onClose={() => setCameraOpen(false)}
        onScan={(code) => void handleScan(code)}
      />
      <PrinterSettingsDialog
        open={printerSettingsOpen}
        onClose={() => setPrinterSettingsOpen(false)}
      />
    </div>
  );
}
