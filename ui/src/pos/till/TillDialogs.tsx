import type { LocalDatabase } from '../../data';
import { dispatchPrint, PrinterSettingsDialog } from '../../printing';
import { PaymentDialog, type useFinishSale } from '../checkout';
import { OrderListDialog } from '../orders';
import { ShiftReportDialog } from '../report';
import type { Cart, CartTotals, ReferenceData, Shop } from '../types';
import { CameraScanner } from './CameraScanner';
import type { PosReporter } from '../usageEvents';
import type { useTillDialogs } from './useTillDialogs';

export interface TillDialogsProps {
  dialogs: ReturnType<typeof useTillDialogs>;
  db: LocalDatabase | null;
  companyId: string;
  shop: Shop | null;
  cart: Cart;
  totals: CartTotals;
  reference: ReferenceData;
  sale: ReturnType<typeof useFinishSale>;
  printReceipt: boolean;
  onPrintReceiptChange(value: boolean): void;
  report: PosReporter;
  showMessage(text: string): void;
  syncNow(): Promise<unknown>;
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
  onScan(code: string): void;
  deviceCode: string | null;
  cashControl: boolean;
  sessionOpenedAt: string | null;
}

// The till's own dialogs: payment, order history, shift report, camera scanner and printer
// settings.
export function TillDialogs(props: TillDialogsProps) {
  const { dialogs, shop, cart, reference } = props;
  return (
    <>
      {shop && (
        <PaymentDialog
          open={dialogs.paymentOpen}
          onClose={() => dialogs.setPaymentOpen(false)}
          companyId={props.companyId}
          shop={shop}
          shopId={cart.shopId}
          itemCount={cart.items.length}
          totals={props.totals}
          treasuryAccounts={reference.treasuryAccounts}
          recording={props.sale.recording}
          printReceipt={props.printReceipt}
          onPrintReceiptChange={props.onPrintReceiptChange}
          onFinish={props.sale.finish}
          report={props.report}
        />
      )}
      <OrderListDialog
        open={dialogs.ordersOpen}
        onClose={() => dialogs.setOrdersOpen(false)}
        db={props.db}
        companyId={props.companyId}
        shops={reference.shops}
        showMessage={props.showMessage}
        print={(receipt) => dispatchPrint(receipt)}
        syncNow={props.syncNow}
        companyName={props.companyName}
        cashier={props.cashier}
        showQrCode={props.showQrCode}
        initialSearch={dialogs.ordersSearch}
      />
      <ShiftReportDialog
        open={dialogs.reportOpen}
        onClose={() => dialogs.setReportOpen(false)}
        db={props.db}
        companyId={props.companyId}
        shop={shop}
        deviceCode={props.deviceCode ?? ''}
        companyName={props.companyName}
        cashControl={props.cashControl}
        sessionOpenedAt={props.sessionOpenedAt}
        closedSession={dialogs.closedSession}
        onOpenInHistory={(reference) => {
          dialogs.setReportOpen(false);
          dialogs.setOrdersSearch(reference);
          dialogs.setOrdersOpen(true);
        }}
      />
      <CameraScanner
        open={dialogs.cameraOpen}
        onClose={() => dialogs.setCameraOpen(false)}
        onScan={props.onScan}
      />
      <PrinterSettingsDialog
        open={dialogs.printerSettingsOpen}
        onClose={() => dialogs.setPrinterSettingsOpen(false)}
      />
    </>
  );
}
