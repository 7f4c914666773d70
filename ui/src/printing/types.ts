// The receipt record a sale or a reprint hands to the printing side, and the device's printer
// settings. Amounts are plain numbers in the shop currency's unit, as the till computes them.

export interface ReceiptLine {
  title: string;
  quantity: number;
  unitPrice: number;
  lineTotal: number;
}

export interface ReceiptAdjustment {
  label: string;
  // A withholding tax arrives negative.
  amount: number;
}

export interface ReceiptPayment {
  label: string;
  amount: number;
  received: number;
  change: number;
}

export interface ReceiptCustomer {
  name: string;
  phone: string | null;
  email: string | null;
}

export interface ReceiptData {
  reference: string;
  orderId: string;
  createdAt: number;
  shopName: string;
  companyName: string | null;
  currency: string;
  cashier: string | null;
  customer: ReceiptCustomer | null;
  note: string | null;
  lines: ReceiptLine[];
  subtotal: number;
  discounts: ReceiptAdjustment[];
  taxes: ReceiptAdjustment[];
  total: number;
  payments: ReceiptPayment[];
  changeTotal: number;
  qrContent: string;
  showQrCode: boolean;
  // A copy printed again from the history: marked "DUPLICATA" and never opens the drawer.
  duplicate?: boolean;
}

// Characters per line. 58 mm heads print 32; 80 mm heads print 42, or 48 at 576 dots.
export type PaperWidth = 32 | 42 | 48;

export interface EscPosOptions {
  width?: PaperWidth;
  openDrawer?: boolean;
  cut?: boolean;
}

export const PRINT_TRANSPORTS = [
  'classic',
  'network',
  'system',
  'bluetooth',
  'usb',
  'serial',
] as const;

export type PrintTransport = (typeof PRINT_TRANSPORTS)[number];

export interface PrinterSettings {
  transport: PrintTransport;
  width: PaperWidth;
  host: string;
  port: number;
  systemPrinter: string;
  bluetoothId: string;
  bluetoothName: string;
  // This web view chooses neither a serial port nor a USB device itself: the settings dialog
  // lists them through the host and the choice is kept here.
  serialPort: string;
  serialName: string;
  usbId: string;
  usbName: string;
  openDrawer: boolean;
}

export interface PrintOutcome {
  transport: PrintTransport;
  cancelled?: true;
}

export interface BluetoothPrinter {
  id: string;
  name: string;
}

export interface SerialPortInfo {
  name: string;
  description: string;
}

export interface UsbPrinter {
  id: string;
  name: string;
}
