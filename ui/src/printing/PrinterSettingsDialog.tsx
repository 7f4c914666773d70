// The device's receipt-printer settings: the transport and its printer, the paper width, the
// cash drawer, and a test ticket printed with the unsaved choices. Nothing is stored before
// "Enregistrer"; closing the dialog any other way forgets the changes.

import * as Dialog from '@radix-ui/react-dialog';
import { Button, Modal, Switch } from '../lib/ui';
import { dispatchPrint as appDispatchPrint, type HostInvoke } from './dispatch';
import { PAPER_CHOICES } from './paper';
import { Spinner, TransportFields } from './TransportFields';
import {
  PRINT_TRANSPORTS,
  type PrinterSettings,
  type PrintOutcome,
  type PrintTransport,
  type ReceiptData,
} from './types';
import { usePrinterDraft, type PrinterDraft } from './usePrinterDraft';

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
  const printer = usePrinterDraft({ invoke, dispatch, now });
  const { draft, update } = printer;
  return (
    <>
      <TransportChoice printer={printer} />
      <TransportFields printer={printer} />
      <PaperChoice printer={printer} />
      {draft.transport !== 'classic' && (
        <Switch
          label="Ouvrir le tiroir-caisse"
          checked={draft.openDrawer}
          onChange={(openDrawer) => update({ openDrawer })}
        />
      )}

      {printer.message && (
        <p role="status" className="text-sm text-slate-700">
          {printer.message}
        </p>
      )}

      <div className="flex flex-wrap justify-between gap-2">
        <Button disabled={printer.testing} onClick={() => void printer.runTest()}>
          {printer.testing && <Spinner />}
          Test
        </Button>
        <div className="flex gap-2">
          <Dialog.Close asChild>
            <Button>Annuler</Button>
          </Dialog.Close>
          <Button
            variant="primary"
            onClick={() => {
              printer.save();
              onClose();
            }}
          >
            Enregistrer
          </Button>
        </div>
      </div>
    </>
  );
}

function TransportChoice({ printer: { draft, update } }: { printer: PrinterDraft }) {
  return (
    <div className="grid grid-cols-2 gap-2" role="group" aria-label="Mode d'impression">
      {PRINT_TRANSPORTS.map((value) => (
        <button
          key={value}
          type="button"
          aria-pressed={draft.transport === value}
          onClick={() => update({ transport: value })}
          className={`rounded-xl border p-3 text-left ${
            draft.transport === value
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
  );
}

function PaperChoice({ printer: { draft, update } }: { printer: PrinterDraft }) {
  return (
    <fieldset>
      <legend className="mb-1 text-sm font-medium text-slate-700">Largeur du papier</legend>
      <div className="grid grid-cols-3 gap-2">
        {PAPER_CHOICES.map(({ width, paper, label }) => (
          <button
            key={width}
            type="button"
            aria-label={label}
            aria-pressed={draft.width === width}
            className={`min-h-11 rounded-lg border px-3 py-1.5 text-left text-sm ${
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
  );
}
