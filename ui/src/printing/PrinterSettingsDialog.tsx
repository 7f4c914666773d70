// The device's receipt-printer settings: the transport and its printer, the paper width, the
// cash drawer, and a test ticket printed with the unsaved choices. Nothing is stored before
// "Enregistrer"; closing the dialog any other way forgets the changes.

import * as Dialog from '@radix-ui/react-dialog';
import { Modal } from '../lib/ui';
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import {
  dispatchPrint as appDispatchPrint,
  listBluetoothPrinters,
  listSerialPorts,
  listSystemPrinters,
  listUsbPrinters,
  type HostInvoke,
} from './dispatch';
import { PAPER_CHOICES } from './paper';
import { PRINT_CANCELLED } from './printMessages';
import { DEFAULT_TCP_PORT, loadPrinterSettings, savePrinterSettings } from './settings';
import { buildTestReceipt } from './testReceipt';
import {
  PRINT_TRANSPORTS,
  type PrinterSettings,
  type PrintOutcome,
  type PrintTransport,
  type ReceiptData,
} from './types';

const ON_WINDOWS = typeof navigator !== 'undefined' && /Windows/i.test(navigator.userAgent);

export const TRANSPORT_CHOICES: Record<PrintTransport, { label: string; hint: string }> = {
  classic: {
    label: 'Impression standard',
    hint: "Boîte de dialogue du système, sur n'importe quelle imprimante installée.",
  },
  network: {
    label: 'Imprimante réseau',
    hint: 'Imprimante ticket connectée en Wi-Fi ou Ethernet.',
  },
  system: {
    label: 'Imprimante ticket installée',
    hint: ON_WINDOWS
      ? 'Imprimante ticket installée sur cet ordinateur (Windows).'
      : 'Imprimante ticket installée sur cet ordinateur (macOS / Linux).',
  },
  bluetooth: {
    label: 'Imprimante Bluetooth',
    hint: 'Imprimante ticket sans fil (Bluetooth), sans installation préalable.',
  },
  usb: { label: 'Imprimante USB', hint: 'Imprimante ticket branchée en USB (Windows).' },
  serial: {
    label: 'Imprimante série',
    hint: 'Imprimante ticket sur port série / USB-série (Windows).',
  },
};

export interface PrinterSettingsDialogProps {
  open: boolean;
  onClose: () => void;
  // Seams for tests; the application uses the host bridge, the shared dispatcher and the clock.
  invoke?: HostInvoke;
  dispatch?: (receipt: ReceiptData, override: Partial<PrinterSettings>) => Promise<PrintOutcome>;
  now?: () => number;
}

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error ? e.message : fallback;
}

interface DeviceList<T> {
  items: T[];
  loading: boolean;
  loaded: boolean;
  message: string;
  refresh(): void;
}

// A list fetched from the host. The form is mounted afresh at every opening, so a list never
// outlives one opening of the dialog.
function useDeviceList<T>(
  fetch: () => Promise<T[]>,
  emptyMessage: string,
  failureMessage: string,
): DeviceList<T> {
  const [state, setState] = useState({
    items: [] as T[],
    loading: false,
    loaded: false,
    message: '',
  });
  const refresh = useCallback(() => {
    setState((s) => ({ ...s, loading: true, message: '' }));
    fetch().then(
      (items) =>
        setState({
          items,
          loading: false,
          loaded: true,
          message: items.length === 0 ? emptyMessage : '',
        }),
      (e: unknown) =>
        setState({
          items: [],
          loading: false,
          loaded: true,
          message: messageOf(e, failureMessage),
        }),
    );
  }, [fetch, emptyMessage, failureMessage]);
  return { ...state, refresh };
}

export function PrinterSettingsDialog({ open, onClose, ...seams }: PrinterSettingsDialogProps) {
  return (
    <Modal open={open} onDismiss={onClose} size="md" className="gap-4 rounded-2xl">
      <div>
        <Dialog.Title className="text-lg font-semibold text-slate-900">
          Imprimante des reçus
        </Dialog.Title>
        <Dialog.Description className="text-sm text-slate-600">
          Choisissez comment imprimer les tickets de vente.
        </Dialog.Description>
      </div>
      <PrinterSettingsForm onClose={onClose} {...seams} />
    </Modal>
  );
}

// Mounted at each opening: it starts from the stored settings with an empty message line.
function PrinterSettingsForm({
  onClose,
  invoke,
  dispatch = appDispatchPrint,
  now = Date.now,
}: Omit<PrinterSettingsDialogProps, 'open'>) {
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

  const save = () => {
    savePrinterSettings(draft);
    onClose();
  };

  return (
    <>
      <div className="grid grid-cols-2 gap-2" role="group" aria-label="Mode d'impression">
        {PRINT_TRANSPORTS.map((value) => (
          <button
            key={value}
            type="button"
            aria-pressed={transport === value}
            onClick={() => update({ transport: value })}
            className={`rounded-xl border p-3 text-left ${
              transport === value
                ? 'border-orange-500 bg-orange-50'
                : 'border-slate-200 hover:border-slate-300'
            }`}
          >
            <span className="block text-sm font-medium text-slate-900">
              {TRANSPORT_CHOICES[value].label}
            </span>
            <span className="block text-xs text-slate-500">{TRANSPORT_CHOICES[value].hint}</span>
          </button>
        ))}
      </div>

      {transport === 'network' && (
        <div className="flex gap-3">
          <Field label="Adresse IP" grow>
            <input
              type="text"
              className={INPUT}
              placeholder="192.168.1.50"
              value={draft.host}
              onChange={(e) => update({ host: e.target.value })}
            />
          </Field>
          <Field label="Port">
            <PortInput port={draft.port} onChange={(port) => update({ port })} />
          </Field>
        </div>
      )}

      {transport === 'system' && (
        <ListField
          label="Imprimante"
          list={systemPrinters}
          value={draft.systemPrinter}
          onChange={(systemPrinter) => update({ systemPrinter })}
          options={[
            { value: '', label: 'Imprimante par défaut' },
            ...systemPrinters.items.map((name) => ({ value: name, label: name })),
          ]}
        />
      )}

      {transport === 'serial' && (
        <ListField
          label="Port série"
          list={serialPorts}
          value={draft.serialPort}
          onChange={(serialPort) => {
            const port = serialPorts.items.find((p) => p.name === serialPort);
            update({ serialPort, serialName: port?.description ?? '' });
          }}
          options={withStoredChoice(
            [
              { value: '', label: 'Aucun port sélectionné' },
              ...serialPorts.items.map((p) => ({
                value: p.name,
                label: p.description ? `${p.name} — ${p.description}` : p.name,
              })),
            ],
            draft.serialPort,
            draft.serialName,
          )}
        />
      )}

      {transport === 'usb' && (
        <ListField
          label="Imprimante USB"
          list={usbPrinters}
          value={draft.usbId}
          onChange={(usbId) => {
            const printer = usbPrinters.items.find((p) => p.id === usbId);
            update({ usbId, usbName: printer?.name ?? '' });
          }}
          options={withStoredChoice(
            [
              { value: '', label: 'Aucune imprimante sélectionnée' },
              ...usbPrinters.items.map((p) => ({ value: p.id, label: p.name })),
            ],
            draft.usbId,
            draft.usbName,
          )}
        />
      )}

      {transport === 'bluetooth' && (
        <div className="flex flex-col gap-2">
          <div className="flex items-center justify-between gap-3">
            <p className="text-sm text-slate-700">
              {draft.bluetoothName ? (
                <>
                  Sélectionnée : <strong>{draft.bluetoothName}</strong>
                </>
              ) : (
                'Aucune imprimante sélectionnée'
              )}
            </p>
            <button
              type="button"
              className={SECONDARY}
              disabled={bluetooth.loading}
              onClick={() => {
                setMessage('');
                bluetooth.refresh();
              }}
            >
              {bluetooth.loading && <Spinner />}
              Rechercher
            </button>
          </div>
          {bluetooth.items.length > 0 && (
            <ul className="flex flex-col gap-1">
              {bluetooth.items.map((printer) => {
                const chosen = printer.id === draft.bluetoothId;
                return (
                  <li key={printer.id}>
                    <button
                      type="button"
                      aria-pressed={chosen}
                      className={`flex w-full items-center justify-between rounded-lg border px-3 py-2 text-left text-sm ${
                        chosen ? 'border-orange-500 bg-orange-50' : 'border-slate-200'
                      }`}
                      onClick={() =>
                        update({ bluetoothId: printer.id, bluetoothName: printer.name })
                      }
                    >
                      {printer.name}
                      {chosen && <span aria-label="sélectionnée">✓</span>}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          {bluetooth.message && <p className="text-sm text-slate-600">{bluetooth.message}</p>}
        </div>
      )}

      <fieldset>
        <legend className="mb-1 text-sm font-medium text-slate-700">Largeur du papier</legend>
        <div className="grid grid-cols-3 gap-2">
          {PAPER_CHOICES.map(({ width, paper, label }) => (
            <button
              key={width}
              type="button"
              aria-label={label}
              aria-pressed={draft.width === width}
              className={`rounded-lg border px-3 py-1.5 text-left text-sm ${
                draft.width === width ? 'border-orange-500 bg-orange-50' : 'border-slate-200'
              }`}
              onClick={() => update({ width })}
            >
              <span className="block font-medium text-slate-900">{paper}</span>
              <span className="block text-xs text-slate-500">{width} caractères</span>
            </button>
          ))}
        </div>
      </fieldset>
      {transport !== 'classic' && (
        <label className="flex items-center gap-2 text-sm text-slate-700">
          <input
            type="checkbox"
            role="switch"
            checked={draft.openDrawer}
            onChange={(e) => update({ openDrawer: e.target.checked })}
          />
          Ouvrir le tiroir-caisse
        </label>
      )}

      {message && (
        <p role="status" className="text-sm text-slate-700">
          {message}
        </p>
      )}

      <div className="flex justify-between gap-2">
        <button
          type="button"
          className={SECONDARY}
          disabled={testing}
          onClick={() => void runTest()}
        >
          {testing && <Spinner />}
          Test
        </button>
        <div className="flex gap-2">
          <Dialog.Close asChild>
            <button type="button" className={SECONDARY}>
              Annuler
            </button>
          </Dialog.Close>
          <button
            type="button"
            className="rounded-lg bg-orange-500 px-4 py-2 text-sm font-medium text-white hover:bg-orange-600"
            onClick={save}
          >
            Enregistrer
          </button>
        </div>
      </div>
    </>
  );
}

// The field shows what is typed; the settings take 9100 while it reads 0 or nothing.
function PortInput({ port, onChange }: { port: number; onChange: (port: number) => void }) {
  const [text, setText] = useState(String(port));
  return (
    <input
      type="number"
      className={`${INPUT} w-28`}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const typed = Number(e.target.value);
        onChange(typed === 0 || Number.isNaN(typed) ? DEFAULT_TCP_PORT : typed);
      }}
    />
  );
}

const INPUT = 'w-full rounded-lg border border-slate-300 px-3 py-2 text-sm';
const SECONDARY =
  'inline-flex items-center gap-2 rounded-lg border border-slate-300 px-3 py-2 text-sm text-slate-700 hover:bg-slate-50 disabled:opacity-60';

function Field({ label, grow, children }: { label: string; grow?: boolean; children: ReactNode }) {
  return (
    <label
      className={`flex flex-col gap-1 text-sm font-medium text-slate-700 ${grow ? 'flex-1' : ''}`}
    >
      {label}
      {children}
    </label>
  );
}

interface Option {
  value: string;
  label: string;
}

// A stored choice missing from the current list (the device is unplugged) stays visible, so
// that saving does not silently drop it.
function withStoredChoice(options: Option[], value: string, name: string): Option[] {
  if (value === '' || options.some((o) => o.value === value)) return options;
  return [...options, { value, label: name || value }];
}

function ListField({
  label,
  list,
  value,
  onChange,
  options,
}: {
  label: string;
  list: DeviceList<unknown>;
  value: string;
  onChange: (value: string) => void;
  options: Option[];
}) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-end gap-2">
        <Field label={label} grow>
          <select className={INPUT} value={value} onChange={(e) => onChange(e.target.value)}>
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <button
          type="button"
          className={SECONDARY}
          disabled={list.loading}
          onClick={() => list.refresh()}
        >
          <RefreshIcon spinning={list.loading} />
          Actualiser
        </button>
      </div>
      {list.message && <p className="text-sm text-slate-600">{list.message}</p>}
    </div>
  );
}

function RefreshIcon({ spinning }: { spinning: boolean }) {
  return (
    <svg
      width={16}
      height={16}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      aria-hidden="true"
      className={spinning ? 'animate-spin' : undefined}
    >
      <path d="M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5" />
    </svg>
  );
}

function Spinner() {
  return (
    <span
      aria-hidden="true"
      className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-slate-300 border-t-slate-700"
    />
  );
}
