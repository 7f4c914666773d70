import { companyNameOf } from '../../session';
import { CashRegisterBar } from '../cashRegister';
import { ClosedSessionOffer } from '../report/ClosedSessionOffer';
import { formatMoney } from '../money';
import { CartOpenButton } from '../cart';
import { CataloguePane } from '../catalogue';
import { TillCartColumn, TillDraftBar } from './TillCartColumn';
import { TillDialogs } from './TillDialogs';
import { MessageBar } from './messageBar';
import { TillHeader } from './TillHeader';
import { useTill, type Till } from './useTill';

export { SCAN_IGNORED_DURING_PAYMENT } from './useTill';

export default function TillScreen() {
  const till = useTill();
  const { cart, dialogs, data, flags, db, wide, drafts } = till;
  return (
    <div className="flex h-full min-h-0 flex-col bg-slate-50" data-testid="till">
      <TillHeader
        shops={data.reference.shops}
        shopId={cart.shopId}
        shopLocked={cart.items.length > 0}
        onChooseShop={(id) => void data.chooseShop(id)}
        deviceCode={data.code}
        onOpenOrders={() => {
          dialogs.setOrdersSearch(undefined);
          dialogs.setOrdersOpen(true);
        }}
        onOpenReport={() => {
          dialogs.setClosedOffer(false);
          dialogs.setClosedSession(null);
          dialogs.setReportOpen(true);
        }}
        onOpenPrinterSettings={() => dialogs.setPrinterSettingsOpen(true)}
      />
      <TillCashRegister till={till} />
      <MessageBar message={till.messages.message} dismiss={till.messages.dismiss} />
      <div className="flex min-h-0 flex-1">
        <main className="flex min-w-0 flex-1 flex-col">
          {!wide && <TillDraftBar drafts={drafts} />}
          {db && !till.catalogueReady && (
            <p className="flex flex-1 items-center justify-center text-lg text-slate-500">
              Chargement du catalogue…
            </p>
          )}
          {db && till.catalogueReady && (
            <CataloguePane
              db={db}
              companyId={till.companyId}
              shopId={cart.shopId}
              currencyName={till.currencyName}
              cart={cart}
              allowNegativeStock={flags.allowNegativeStock}
              productsOnly={till.productsOnly}
              onProductsOnlyChange={till.changeProductsOnly}
              onAdd={till.configuredAdd}
              onError={till.messages.show}
              searchInputRef={till.searchInputRef}
              onOpenScanner={() => dialogs.setCameraOpen(true)}
              showShortcutLegend={wide}
            />
          )}
        </main>
        <div className="contents lg:flex lg:min-h-0 lg:flex-col">
          {wide && <TillDraftBar drafts={drafts} />}
          <TillCartColumn
            db={db}
            admin={till.admin}
            companyId={till.companyId}
            cart={cart}
            cartRef={data.cartRef}
            setCart={till.setCart}
            totals={till.totals}
            reference={data.reference}
            addedCustomers={data.addedCustomers}
            setAddedCustomers={data.setAddedCustomers}
            currencyName={till.currencyName}
            allowNegativeStock={flags.allowNegativeStock}
            drafts={drafts}
            report={till.report}
            online={till.online}
            reachable={till.reachable}
            can={till.can}
            checkoutDisabled={till.checkoutDisabled}
            onCheckout={till.openPayment}
            newCustomerOpen={dialogs.newCustomerOpen}
            onNewCustomerOpenChange={dialogs.setNewCustomerOpen}
            showMessage={till.messages.show}
            syncNow={() => void till.syncNow()}
            open={dialogs.cartOpen}
            onClose={() => dialogs.setCartOpen(false)}
          />
        </div>
      </div>
      {!wide && !dialogs.cartOpen && (
        <CartOpenButton
          cart={cart}
          totals={till.totals}
          currencyName={till.currencyName}
          onOpen={() => dialogs.setCartOpen(true)}
        />
      )}
      {till.addDialogs}
      <TillDialogs
        dialogs={dialogs}
        db={db}
        companyId={till.companyId}
        shop={till.shop}
        cart={cart}
        totals={till.totals}
        reference={data.reference}
        sale={till.sale}
        printReceipt={till.printReceipt}
        onPrintReceiptChange={till.setPrintReceipt}
        report={till.report}
        showMessage={till.messages.show}
        syncNow={() => till.syncNow()}
        companyName={companyNameOf(till.user)}
        cashier={till.cashier}
        showQrCode={flags.showQrCodeOnInvoice}
        onScan={(code) => void till.handleScan(code)}
        deviceCode={data.code}
        cashControl={flags.cashControlEnabled}
        sessionOpenedAt={till.sessionOpenedAt}
      />
    </div>
  );
}

// The drawer's bar, when the company counts its cash, and the offer of a report once a session
// has been closed.
function TillCashRegister({ till }: { till: Till }) {
  const { dialogs } = till;
  return (
    <>
      {till.flags.cashControlEnabled && (
        <CashRegisterBar
          admin={till.admin}
          online={till.online}
          can={till.can}
          shop={till.shop}
          treasuryAccounts={till.data.reference.treasuryAccounts}
          format={(amount) => formatMoney(amount, till.currencyName)}
          showMessage={till.messages.show}
          onSessionOpenedAt={till.setSessionOpenedAt}
          onSessionClosed={(session, closedAt) => {
            dialogs.setClosedSession({ openedAt: session.openedAt, closedAt });
            dialogs.setClosedOffer(true);
          }}
        />
      )}
      {dialogs.closedOffer && dialogs.closedSession && (
        <ClosedSessionOffer
          onOpen={() => {
            dialogs.setClosedOffer(false);
            dialogs.setReportOpen(true);
          }}
          onDismiss={() => dialogs.setClosedOffer(false)}
        />
      )}
    </>
  );
}
