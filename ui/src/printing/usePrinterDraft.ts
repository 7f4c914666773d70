import { useCallback, useEffect, useState } from 'react';
import {
  listBluetoothPrinters,
  listSerialPorts,
  listSystemPrinters,
  listUsbPrinters,
  type HostInvoke,
} from './dispatch';
import { PRINT_CANCELLED } from './printMessages';
import { loadPrinterSettings, savePrinterSettings } from './settings';
import { buildTestReceipt } from './testReceipt';
import type {
  BluetoothPrinter,
  PrinterSettings,
  PrintOutcome,
  ReceiptData,
  SerialPortInfo,
  UsbPrinter,
} from './types';
import { messageOf, useDeviceList, type DeviceList } from './useDeviceList';

export interface PrinterDraftSeams {
  invoke?: HostInvoke;
  dispatch: (receipt: ReceiptData, override: Partial<PrinterSettings>) => Promise<PrintOutcome>;
  now: () => number;
}

export interface PrinterDraft {
  draft: PrinterSettings;
  update(patch: Partial<PrinterSettings>): void;
  message: string;
  clearMessage(): void;
  testing: boolean;
  runTest(): Promise<void>;
  save(): void;
  systemPrinters: DeviceList<string>;
  bluetooth: DeviceList<BluetoothPrinter>;
  serialPorts: DeviceList<SerialPortInfo>;
  usbPrinters: DeviceList<UsbPrinter>;
}

// The settings being edited in one opening of the dialog: they start from the stored ones with
// an empty message line, and reach the store only through `save`.
export function usePrinterDraft({ invoke, dispatch, now }: PrinterDraftSeams): PrinterDraft {
  const [draft, setDraft] = useState<PrinterSettings>(() => loadPrinterSettings());
  const [message, setMessage] = useState('');
  const [testing, setTesting] = useState(false);
  const update = (patch: Partial<PrinterSettings>) => setDraft((d) => ({ ...d, ...patch }));

  const systemPrinters = useDeviceList(
    useCallback(() => listSystemPrinters(invoke), [invoke]),
    '',
    '',
  );
  const bluetooth = useDeviceList(
    useCallback(() => listBluetoothPrinters(invoke), [invoke]),
    'Aucune imprimante Bluetooth détectée à proximité.',
    'Recherche Bluetooth impossible.',
  );
  const serialPorts = useDeviceList(
    useCallback(() => listSerialPorts(invoke), [invoke]),
    'Aucun port série détecté.',
    'Liste des ports série impossible.',
  );
  const usbPrinters = useDeviceList(
    useCallback(() => listUsbPrinters(invoke), [invoke]),
    'Aucune imprimante USB détectée.',
    'Recherche USB impossible.',
  );

  // A wired transport's list is read the first time it is chosen; Bluetooth searches on demand.
  const transport = draft.transport;
  const { loaded: systemLoaded, refresh: refreshSystem } = systemPrinters;
  const { loaded: serialLoaded, refresh: refreshSerial } = serialPorts;
  const { loaded: usbLoaded, refresh: refreshUsb } = usbPrinters;
  useEffect(() => {
    if (transport === 'system' && !systemLoaded) refreshSystem();
    if (transport === 'serial' && !serialLoaded) refreshSerial();
    if (transport === 'usb' && !usbLoaded) refreshUsb();
  }, [transport, systemLoaded, refreshSystem, serialLoaded, refreshSerial, usbLoaded, refreshUsb]);

  const runTest = async () => {
    setTesting(true);
    setMessage('');
    let text: string;
    try {
      const outcome = await dispatch(buildTestReceipt(draft, now()), draft);
      // Only a device chooser leaves nothing selected; the print dialog was simply closed.
      text = !outcome.cancelled
        ? 'Ticket de test envoyé.'
        : outcome.transport === 'classic'
          ? PRINT_CANCELLED
          : 'Test annulé — aucune imprimante sélectionnée.';
    } catch (e) {
      text = messageOf(e, "Impossible d'imprimer le ticket de test.");
    }
    setTesting(false);
    setMessage(text);
  };

  return {
    draft,
    update,
    message,
    clearMessage: () => setMessage(''),
    testing,
    runTest,
    save: () => savePrinterSettings(draft),
    systemPrinters,
    bluetooth,
    serialPorts,
    usbPrinters,
  };
}
