// The device's printer settings, kept as JSON in the web view's local storage. Every read and
// write goes through `normalizePrinterSettings`, so a hand-edited or older entry loads as a
// usable record.

import { DEFAULT_PAPER_WIDTH, paperWidthOf } from './paper';
import { PRINT_TRANSPORTS, type PrinterSettings, type PrintTransport } from './types';

export const PRINTER_SETTINGS_KEY = 'pos-printer-settings';
export const DEFAULT_TCP_PORT = 9100;

export const DEFAULT_PRINTER_SETTINGS: PrinterSettings = {
  transport: 'classic',
  width: DEFAULT_PAPER_WIDTH,
  host: '',
  port: DEFAULT_TCP_PORT,
  systemPrinter: '',
  bluetoothId: '',
  bluetoothName: '',
  serialPort: '',
  serialName: '',
  usbId: '',
  usbName: '',
  openDrawer: false,
};

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function isPrintTransport(value: unknown): value is PrintTransport {
  return (PRINT_TRANSPORTS as readonly unknown[]).includes(value);
}

export function normalizePort(value: unknown): number {
  const port = Number(value);
  return Number.isFinite(port) && port >= 1 && port <= 65535 ? port : DEFAULT_TCP_PORT;
}

export function normalizePrinterSettings(raw: unknown): PrinterSettings {
  const r = (raw !== null && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  return {
    transport: isPrintTransport(r.transport) ? r.transport : 'classic',
    width: paperWidthOf(r.width),
    host: text(r.host).trim(),
    port: normalizePort(r.port),
    systemPrinter: text(r.systemPrinter).trim(),
    bluetoothId: text(r.bluetoothId),
    bluetoothName: text(r.bluetoothName),
    serialPort: text(r.serialPort).trim(),
    serialName: text(r.serialName),
    usbId: text(r.usbId).trim(),
    usbName: text(r.usbName),
    openDrawer: Boolean(r.openDrawer),
  };
}

export function loadPrinterSettings(storage: Storage | null = safeLocalStorage()): PrinterSettings {
  try {
    const stored = storage?.getItem(PRINTER_SETTINGS_KEY);
    return normalizePrinterSettings(stored ? JSON.parse(stored) : null);
  } catch {
    return normalizePrinterSettings(null);
  }
}

export function savePrinterSettings(
  settings: Partial<PrinterSettings>,
  storage: Storage | null = safeLocalStorage(),
): void {
  storage?.setItem(PRINTER_SETTINGS_KEY, JSON.stringify(normalizePrinterSettings(settings)));
}

// Reading `localStorage` itself can throw where storage is disabled.
function safeLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
