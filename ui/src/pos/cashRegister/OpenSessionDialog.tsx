import { useEffect, useState } from 'react';
import { failureText, type AdminRequest } from '../../lib/adminRequest';
import type { TreasuryAccount } from '../types';
import { fetchDenominations, openSession } from './cashRegisterApi';
import {
  DENOMINATIONS_UNAVAILABLE,
  floatEntry,
  openPayload,
  readOpeningFloat,
  type CashSession,
  type CountTexts,
  type Denomination,
  type Fetched,
} from './cashRules';
import { CountGrid } from './CountGrid';
import {
  DialogActions,
  DialogFrame,
  Field,
  fieldControl,
  ListField,
  TextField,
} from '../../lib/ui';

interface OpenSessionDialogProps {
  onClose(): void;
  admin: AdminRequest;
  currencyCode: string | null;
  accounts: TreasuryAccount[];
  format: (amount: number) => string;
  showMessage(text: string): void;
  // The session the platform returned, or null when its reply carried none.
  onOpened(session: CashSession | null): void;
}

export function OpenSessionDialog({
  onClose,
  admin,
  currencyCode,
  accounts,
  format,
  showMessage,
  onOpened,
}: OpenSessionDialogProps) {
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  // null while the platform's list is on its way.
  const [denominations, setDenominations] = useState<Fetched<Denomination> | null>(null);
  const [counts, setCounts] = useState<CountTexts>({});
  const [amountText, setAmountText] = useState('');
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);
  // Mounted for one opening: the form starts empty and the first account is chosen.
  useEffect(() => {
    let current = true;
    void fetchDenominations(admin, currencyCode).then((list) => {
      if (current) setDenominations(list);
    });
    return () => {
      current = false;
    };
  }, [admin, currencyCode]);

  const entry = denominations && floatEntry(denominations);
  const reading = readOpeningFloat(
    denominations ?? { available: true, items: [] },
    counts,
    amountText,
    currencyCode,
  );

  async function submit() {
    setBusy(true);
    try {
      const session = await openSession(admin, openPayload(accountId, reading, notes));
      onOpened(session);
      showMessage('Session de caisse ouverte.');
      onClose();
    } catch (e) {
      showMessage(failureText(e, "Impossible d'ouvrir la session de caisse."));
    } finally {
      setBusy(false);
    }
  }

  return (
    <DialogFrame
      open
      title="Ouvrir la caisse"
      description="Comptez le fond de caisse pour démarrer la session."
      onClose={onClose}
      closable={!busy}
      footer={
        <DialogActions
          onCancel={onClose}
          confirmLabel="Ouvrir la session"
          confirmDisabled={!accountId || !reading.ready || denominations === null}
          busy={busy}
          onConfirm={() => void submit()}
        />
      }
    >
      <ListField
        label="Compte espèces"
        value={accountId}
        disabled={busy}
        onChange={setAccountId}
        options={accounts.map((a) => ({ value: a.id, label: a.label }))}
        empty={
          accounts.length === 0 ? (
            <span className="font-normal text-slate-500">
              Aucun compte espèces configuré pour cette boutique.
            </span>
          ) : undefined
        }
      />
      {entry === 'count' && denominations?.available && (
        <CountGrid
          legend="Fond de caisse (quantité par coupure)"
          denominations={denominations.items}
          texts={counts}
          errors={reading.errors}
          format={format}
          disabled={busy}
          onChange={(id, text) => setCounts((c) => ({ ...c, [id]: text }))}
        />
      )}
      {entry === 'none' && (
        <p className="text-sm text-slate-500">
          Aucune coupure configurée pour cette devise — la session ouvrira avec un fond de caisse à
          zéro.
        </p>
      )}
      {entry === 'amount' && (
        <>
          <p className="text-sm text-amber-700" role="status">
            {DENOMINATIONS_UNAVAILABLE}
          </p>
          <TextField
            label="Fond de caisse"
            inputMode="decimal"
            error={reading.amountError}
            value={amountText}
            disabled={busy}
            onChange={(e) => setAmountText(e.target.value)}
          />
        </>
      )}
      <p className="text-sm text-slate-900" data-testid="cash-start-balance">
        Fond de caisse : <strong>{format(reading.total)}</strong>
      </p>
      <Field label="Remarques (optionnel)">
        <textarea
          className={fieldControl()}
          maxLength={500}
          value={notes}
          disabled={busy}
          onChange={(e) => setNotes(e.target.value)}
        />
      </Field>
    </DialogFrame>
  );
}
