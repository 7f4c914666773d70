import { useEffect, useState } from 'react';
import { failureText, type AdminRequest } from '../../lib/adminRequest';
import { closeSession, fetchDenominations, fetchReasons } from './cashRegisterApi';
import {
  closePayload,
  closingDifference,
  closingReason,
  COUNT_DENOMINATIONS_UNAVAILABLE,
  REASONS_UNAVAILABLE,
  readCountedAmount,
  readCounts,
  signedText,
  SIGNIFICANT_DIFFERENCE,
  type CashSession,
  type CountTexts,
  type Denomination,
  type DifferenceReason,
  type Fetched,
} from './cashRules';
import { CountGrid } from './CountGrid';
import { DialogFrame, primaryButton, secondaryButton } from '../../lib/ui';

interface CloseSessionDialogProps {
  onClose(): void;
  admin: AdminRequest;
  session: CashSession;
  currencyCode: string | null;
  format: (amount: number) => string;
  showMessage(text: string): void;
  onClosed(): void;
}

export function CloseSessionDialog({
  onClose,
  admin,
  session,
  currencyCode,
  format,
  showMessage,
  onClosed,
}: CloseSessionDialogProps) {
  const [step, setStep] = useState<'count' | 'reason'>('count');
  // null while the platform's list is on its way.
  const [denominations, setDenominations] = useState<Fetched<Denomination> | null>(null);
  // Until the list arrives there is nothing to choose from, as when it is empty.
  const [reasons, setReasons] = useState<Fetched<DifferenceReason>>({
    available: true,
    items: [],
  });
  const [counts, setCounts] = useState<CountTexts>({});
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState('');
  const [typedReason, setTypedReason] = useState('');
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);

  // Mounted for one opening: the count step, everything empty.
  useEffect(() => {
    let current = true;
    void fetchReasons(admin).then((list) => {
      if (current) setReasons(list);
    });
    void fetchDenominations(admin, currencyCode).then((list) => {
      if (current) setDenominations(list);
    });
    return () => {
      current = false;
    };
  }, [admin, currencyCode]);

  const loading = denominations === null;
  const denominationList = denominations?.available ? denominations.items : [];
  const byDenomination = denominationList.length > 0;
  const reading = readCounts(denominationList, counts, currencyCode);
  const amount = readCountedAmount(amountText);
  const counted = byDenomination ? reading.total : amount.ok ? amount.value : 0;
  const entered = byDenomination ? reading.details.length > 0 : amountText.trim() !== '';
  const invalid = byDenomination ? Object.keys(reading.errors).length > 0 : !amount.ok;
  const expected = session.balanceExpected;
  const difference = closingDifference(counted, expected, currencyCode);
  const goesToReason = step === 'count' && difference.significant;
  const given = closingReason(reasons, reason, typedReason, notes);

  async function submit() {
    setBusy(true);
    try {
      const { requiresApproval } = await closeSession(
        admin,
        session.id,
        closePayload(
          counted,
          byDenomination ? reading.details : null,
          difference.significant ? given.reason : null,
          difference.significant ? given.notes : notes,
        ),
      );
      onClose();
      onClosed();
      showMessage(
        requiresApproval
          ? "Clôture enregistrée — écart en attente d'approbation."
          : 'Session de caisse clôturée.',
      );
    } catch (e) {
      showMessage(failureText(e, 'Impossible de clôturer la session de caisse.'));
    } finally {
      setBusy(false);
    }
  }

  const mainDisabled =
    loading ||
    busy ||
    !entered ||
    invalid ||
    (step === 'reason' && difference.significant && !given.reason);

  return (
    <DialogFrame
      open
      title="Clôturer la caisse"
      description={
        step === 'count'
          ? 'Comptez les espèces présentes dans le tiroir.'
          : 'Un écart a été constaté — indiquez la raison.'
      }
      onClose={onClose}
      closable={!busy}
      footer={
        <>
          <button
            type="button"
            className={secondaryButton}
            disabled={busy}
            onClick={() => (step === 'reason' ? setStep('count') : onClose())}
          >
            {step === 'reason' ? 'Retour' : 'Annuler'}
          </button>
          <button
            type="button"
            className={primaryButton}
            disabled={mainDisabled}
            aria-busy={busy || undefined}
            onClick={() => (goesToReason ? setStep('reason') : void submit())}
          >
            {goesToReason ? 'Continuer' : 'Clôturer'}
          </button>
        </>
      }
    >
      {step === 'count' ? (
        <>
          {expected !== null && (
            <p className="text-sm text-slate-700">
              Solde attendu : <strong>{format(expected)}</strong>
            </p>
          )}
          {loading ? null : byDenomination ? (
            <>
              <CountGrid
                legend="Comptage (quantité par coupure)"
                denominations={denominationList}
                texts={counts}
                errors={reading.errors}
                format={format}
                disabled={busy}
                onChange={(id, text) => setCounts((c) => ({ ...c, [id]: text }))}
              />
              <p className="text-sm text-slate-900">
                Montant compté : <strong>{format(reading.total)}</strong>
              </p>
            </>
          ) : (
            <>
              {denominations?.available === false && (
                <p className="text-sm text-amber-700" role="status">
                  {COUNT_DENOMINATIONS_UNAVAILABLE}
                </p>
              )}
              <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
                Montant compté
                <input
                  type="text"
                  inputMode="decimal"
                  aria-invalid={amount.ok ? undefined : true}
                  className={`rounded-md border px-2 py-1.5 font-normal ${
                    amount.ok ? 'border-slate-300' : 'border-red-500'
                  }`}
                  value={amountText}
                  disabled={busy}
                  onChange={(e) => setAmountText(e.target.value)}
                />
                {!amount.ok && <span className="text-xs text-red-600">{amount.message}</span>}
              </label>
            </>
          )}
          {entered && !invalid && expected !== null && (
            <p
              className={`text-sm font-medium ${
                Math.abs(difference.amount) <= SIGNIFICANT_DIFFERENCE
                  ? 'text-emerald-700'
                  : 'text-amber-700'
              }`}
              data-testid="cash-difference"
              data-significant={difference.significant ? 'true' : 'false'}
            >
              Écart : {signedText(difference.amount, format)}
            </p>
          )}
        </>
      ) : (
        <>
          <p className="text-sm text-slate-700">
            Écart de <strong>{signedText(difference.amount, format)}</strong> par rapport au solde
            attendu.
          </p>
          {reasons.available ? (
            <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
              Raison de l'écart
              <select
                className="rounded-md border border-slate-300 px-2 py-1.5 font-normal"
                value={reason}
                disabled={busy}
                onChange={(e) => setReason(e.target.value)}
              >
                <option value="">Choisir une raison…</option>
                {reasons.items.map((r) => (
                  <option key={r.code} value={r.code}>
                    {r.label}
                  </option>
                ))}
              </select>
            </label>
          ) : (
            <>
              <p className="text-sm text-amber-700" role="status">
                {REASONS_UNAVAILABLE}
              </p>
              <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
                Raison de l'écart
                <input
                  type="text"
                  className="rounded-md border border-slate-300 px-2 py-1.5 font-normal"
                  maxLength={200}
                  value={typedReason}
                  disabled={busy}
                  onChange={(e) => setTypedReason(e.target.value)}
                />
              </label>
            </>
          )}
          <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
            Remarques (optionnel)
            <textarea
              className="rounded-md border border-slate-300 px-2 py-1.5 font-normal"
              maxLength={1000}
              value={notes}
              disabled={busy}
              onChange={(e) => setNotes(e.target.value)}
            />
          </label>
        </>
      )}
    </DialogFrame>
  );
}
