// The one entry point for printing a receipt: it reads the device's printer settings, builds
// what the chosen transport needs and hands it over. Failures of this module are Error objects
// with a French message; a host command's failure arrives as the host's plain French sentence.

import { invoke as bridgeInvoke } from '../lib/bridge';
import type { HostCallArgs, HostCallName, HostCallResult } from '../lib/hostCalls';
import { buildEscPosDocument, buildHtmlDocument, type PrintDocument } from './document';
import { buildEscPosReceipt } from './escpos';
import { buildHtmlReceipt } from './htmlReceipt';
import { PrintQueue } from './printQueue';
import { loadPrinterSettings } from './settings';
import type {
  BluetoothPrinter,
  PrinterSettings,
  PrintOutcome,
  ReceiptData,
  SerialPortInfo,
  UsbPrinter,
} from './types';
import { printOverWebUsb, sleep, webUsb, type UsbLike } from './webUsb';

export type HostInvoke = <K extends HostCallName>(
  name: K,
  args: HostCallArgs<K>,
) => Promise<HostCallResult<K>>;

export interface PrintDispatcherDeps {
  invoke?: HostInvoke;
  loadSettings?: () => PrinterSettings;
  // The web view's WebUSB interface, when it has one.
  usb?: () => UsbLike | null;
  pause?: (ms: number) => Promise<void>;
}

export const MISSING_NETWORK_HOST = "Adresse de l'imprimante réseau manquante.";
export const MISSING_BLUETOOTH_PRINTER = 'Aucune imprimante Bluetooth sélectionnée.';
export const MISSING_USB_PRINTER = 'Aucune imprimante USB sélectionnée.';
export const MISSING_SERIAL_PORT = 'Aucun port série sélectionné.';
export const UNSUPPORTED_TRANSPORT = "Transport d'impression non pris en charge.";

const defaultInvoke: HostInvoke = (name, args) =>
  (bridgeInvoke as (n: HostCallName, a: unknown) => Promise<never>)(name, args);

// The printer a settings record points at; prints to one key run one after the other.
function printerKey(s: PrinterSettings): string {
  switch (s.transport) {
    case 'network':
      return `network:${s.host}:${s.port}`;
    case 'system':
      return `system:${s.systemPrinter}`;
    case 'bluetooth':
      return `bluetooth:${s.bluetoothId}`;
    case 'usb':
      return `usb:${s.usbId}`;
    case 'serial':
      return `serial:${s.serialPort}`;
    default:
      return String(s.transport);
  }
}

export function createPrintDispatcher(deps: PrintDispatcherDeps = {}) {
  const invoke = deps.invoke ?? defaultInvoke;
  const loadSettings = deps.loadSettings ?? (() => loadPrinterSettings());
  const usb = deps.usb ?? webUsb;
  const pause = deps.pause ?? sleep;
  const queue = new PrintQueue();

  // One print of anything: the page for the print dialog, or the bytes for a receipt printer,
  // built only for the transport that needs it.
  async function deliver(
    settings: PrinterSettings,
    build: { html(): Promise<string>; bytes(): Uint8Array },
  ): Promise<PrintOutcome> {
    const transport = settings.transport;

    if (transport === 'classic') {
      const html = await build.html();
      const { printed } = await queue.run(printerKey(settings), () =>
        invoke('print_html', { html }),
      );
      return printed ? { transport } : { transport, cancelled: true };
    }

    // Checked before any byte is built.
    if (transport === 'network' && settings.host === '') throw new Error(MISSING_NETWORK_HOST);
    if (transport === 'bluetooth' && settings.bluetoothId === '')
      throw new Error(MISSING_BLUETOOTH_PRINTER);
    if (transport === 'serial' && settings.serialPort === '') throw new Error(MISSING_SERIAL_PORT);
    const webUsbPort = transport === 'usb' && settings.usbId === '' ? usb() : null;
    if (transport === 'usb' && settings.usbId === '' && !webUsbPort)
      throw new Error(MISSING_USB_PRINTER);
    if (!['network', 'system', 'bluetooth', 'usb', 'serial'].includes(transport))
      throw new Error(UNSUPPORTED_TRANSPORT);

    const bytes = build.bytes();
    const data = Array.from(bytes);

    return queue.run(printerKey(settings), async (): Promise<PrintOutcome> => {
      switch (transport) {
        case 'network':
          await invoke('escpos_print_tcp', { host: settings.host, port: settings.port, data });
          break;
        case 'system':
          await invoke('escpos_print_cups', {
            printer: settings.systemPrinter === '' ? null : settings.systemPrinter,
            data,
          });
          break;
        case 'bluetooth':
          await invoke('bluetooth_print', { deviceId: settings.bluetoothId, data });
          break;
        case 'serial':
          await invoke('serial_print', { port: settings.serialPort, data });
          break;
        case 'usb':
          if (webUsbPort) {
            if (!(await printOverWebUsb(webUsbPort, bytes, pause)))
              return { transport, cancelled: true };
          } else {
            await invoke('usb_print', { deviceId: settings.usbId, data });
          }
          break;
      }
      return { transport };
    });
  }

  function dispatchPrint(
    receipt: ReceiptData,
    override: Partial<PrinterSettings> = {},
  ): Promise<PrintOutcome> {
    const settings: PrinterSettings = { ...loadSettings(), ...override };
    return deliver(settings, {
      html: () => buildHtmlReceipt(receipt, { width: settings.width }),
      bytes: () =>
        buildEscPosReceipt(receipt, {
          width: settings.width,
          // A copy printed again is no sale: no cash changes hands.
          openDrawer: settings.openDrawer && !receipt.duplicate,
          cut: true,
        }),
    });
  }

  // A document that is no sale never opens the cash drawer.
  function dispatchDocument(document: PrintDocument): Promise<PrintOutcome> {
    const settings = loadSettings();
    return deliver(settings, {
      html: async () => buildHtmlDocument(document, { width: settings.width }),
      bytes: () => buildEscPosDocument(document, { width: settings.width, cut: true }),
    });
  }

  return { dispatchPrint, dispatchDocument, pendingPrinters: () => queue.busyPrinters };
}

// The application's dispatcher. It is shared so that every print of this window goes through
// the same per-printer queue.
const appDispatcher = createPrintDispatcher();

export function dispatchPrint(
  receipt: ReceiptData,
  override?: Partial<PrinterSettings>,
): Promise<PrintOutcome> {
  return appDispatcher.dispatchPrint(receipt, override);
}

export function dispatchDocument(document: PrintDocument): Promise<PrintOutcome> {
  return appDispatcher.dispatchDocument(document);
}

export async function listSystemPrinters(invoke: HostInvoke = defaultInvoke): Promise<string[]> {
  try {
    const names = await invoke('list_system_printers', {});
    return Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
  } catch {
    return [];
  }
}

function namedRecords(list: unknown, idKey: string): { id: string; name: string }[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((item) => {
    const r = item as Record<string, unknown> | null;
    const id = r?.[idKey];
    if (typeof id !== 'string' || id === '') return [];
    return [{ id, name: typeof r?.name === 'string' && r.name !== '' ? r.name : id }];
  });
}

export async function listBluetoothPrinters(
  invoke: HostInvoke = defaultInvoke,
): Promise<BluetoothPrinter[]> {
  return namedRecords(await invoke('bluetooth_list_printers', {}), 'id');
}

export async function listUsbPrinters(invoke: HostInvoke = defaultInvoke): Promise<UsbPrinter[]> {
  return namedRecords(await invoke('usb_list_printers', {}), 'id');
}

export async function listSerialPorts(
  invoke: HostInvoke = defaultInvoke,
): Promise<SerialPortInfo[]> {
  const ports: unknown = await invoke('serial_list_ports', {});
  if (!Array.isArray(ports)) return [];
  return ports.flatMap((item) => {
    const r = item as Record<string, unknown> | null;
    if (typeof r?.name !== 'string' || r.name === '') return [];
    return [{ name: r.name, description: typeof r.description === 'string' ? r.description : '' }];
  });
}
