// One group of fields per transport: where the chosen printer is found and how it is named.

import { useState } from 'react';
import { Button, Field, fieldControl, type ListOption } from '../lib/ui';
import { DeviceListField } from './DeviceListField';
import { DEFAULT_TCP_PORT } from './settings';
import type { PrinterSettings } from './types';
import type { PrinterDraft } from './usePrinterDraft';

type Update = (patch: Partial<PrinterSettings>) => void;

export function TransportFields({ printer }: { printer: PrinterDraft }) {
  const { draft, update } = printer;
  switch (draft.transport) {
    case 'network':
      return <NetworkFields draft={draft} update={update} />;
    case 'system':
      return <SystemFields printer={printer} />;
    case 'serial':
      return <SerialFields printer={printer} />;
    case 'usb':
      return <UsbFields printer={printer} />;
    case 'bluetooth':
      return <BluetoothFields printer={printer} />;
    default:
      return null;
  }
}

function NetworkFields({ draft, update }: { draft: PrinterSettings; update: Update }) {
  return (
    <div className="flex gap-3">
      <Field label="Adresse IP" grow>
        <input
          type="text"
          className={fieldControl()}
          placeholder="192.168.1.50"
          value={draft.host}
          onChange={(e) => update({ host: e.target.value })}
        />
      </Field>
      <Field label="Port">
        <PortInput port={draft.port} onChange={(port) => update({ port })} />
      </Field>
    </div>
  );
}

// The field shows what is typed; the settings take 9100 while it reads 0 or nothing.
function PortInput({ port, onChange }: { port: number; onChange: (port: number) => void }) {
  const [text, setText] = useState(String(port));
  return (
    <input
      type="number"
      className={`${fieldControl()} w-28`}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        const typed = Number(e.target.value);
        onChange(typed === 0 || Number.isNaN(typed) ? DEFAULT_TCP_PORT : typed);
      }}
    />
  );
}

function SystemFields({ printer: { draft, update, systemPrinters } }: { printer: PrinterDraft }) {
  return (
    <DeviceListField
      label="Imprimante"
      list={systemPrinters}
      value={draft.systemPrinter}
      onChange={(systemPrinter) => update({ systemPrinter })}
      options={[
        { value: '', label: 'Imprimante par défaut' },
        ...systemPrinters.items.map((name) => ({ value: name, label: name })),
      ]}
    />
  );
}

function SerialFields({ printer: { draft, update, serialPorts } }: { printer: PrinterDraft }) {
  return (
    <DeviceListField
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
  );
}

function UsbFields({ printer: { draft, update, usbPrinters } }: { printer: PrinterDraft }) {
  return (
    <DeviceListField
      label="Imprimante USB"
      list={usbPrinters}
      value={draft.usbId}
      onChange={(usbId) => {
        const found = usbPrinters.items.find((p) => p.id === usbId);
        update({ usbId, usbName: found?.name ?? '' });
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
  );
}

function BluetoothFields({ printer }: { printer: PrinterDraft }) {
  const { draft, update, bluetooth } = printer;
  return (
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
        <Button
          disabled={bluetooth.loading}
          onClick={() => {
            printer.clearMessage();
            bluetooth.refresh();
          }}
        >
          {bluetooth.loading && <Spinner />}
          Rechercher
        </Button>
      </div>
      {bluetooth.items.length > 0 && (
        <ul className="flex flex-col gap-1">
          {bluetooth.items.map((found) => {
            const chosen = found.id === draft.bluetoothId;
            return (
              <li key={found.id}>
                <button
                  type="button"
                  aria-pressed={chosen}
                  className={`flex min-h-11 w-full items-center justify-between rounded-lg border px-3 py-2 text-left text-sm ${
                    chosen ? 'border-orange-500 bg-orange-50' : 'border-slate-200'
                  }`}
                  onClick={() => update({ bluetoothId: found.id, bluetoothName: found.name })}
                >
                  {found.name}
                  {chosen && <span aria-label="sélectionnée">✓</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {bluetooth.message && <p className="text-sm text-slate-600">{bluetooth.message}</p>}
    </div>
  );
}

// A stored choice missing from the current list (the device is unplugged) stays visible, so
// that saving does not silently drop it.
function withStoredChoice(options: ListOption[], value: string, name: string): ListOption[] {
  if (value === '' || options.some((o) => o.value === value)) return options;
  return [...options, { value, label: name || value }];
}

export function Spinner() {
  return (
    <span
      aria-hidden="true"
      className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-slate-300 border-t-slate-700"
    />
  );
}
