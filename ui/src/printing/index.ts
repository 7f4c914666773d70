export type * from './types';
export { PRINT_TRANSPORTS } from './types';
export { toPrinterText } from './printerText';
export { formatReceiptAmount } from './receiptFormat';
export { buildEscPosReceipt } from './escpos';
export { buildHtmlReceipt } from './htmlReceipt';
export {
  buildEscPosDocument,
  buildHtmlDocument,
  type PrintDocument,
  type PrintLine,
} from './document';
export { buildTestReceipt } from './testReceipt';
export {
  DEFAULT_PRINTER_SETTINGS,
  PRINTER_SETTINGS_KEY,
  loadPrinterSettings,
  normalizePrinterSettings,
  savePrinterSettings,
} from './settings';
export {
  createPrintDispatcher,
  dispatchDocument,
  dispatchPrint,
  listBluetoothPrinters,
  listSerialPorts,
  listSystemPrinters,
  listUsbPrinters,
} from './dispatch';
export { writeInChunks } from './webUsb';
export { PAPER_CHOICES } from './paper';
export {
  PRINT_CANCELLED,
  RECEIPT_NOT_PRINTED,
  printFailureMessage,
  reportPrint,
} from './printMessages';
export {
  PrinterSettingsDialog,
  TRANSPORT_CHOICES,
  type PrinterSettingsDialogProps,
} from './PrinterSettingsDialog';
