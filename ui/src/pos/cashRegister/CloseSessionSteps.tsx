import { Field, fieldControl, ListField, TextField } from '../../lib/ui';
import {
  COUNT_DENOMINATIONS_UNAVAILABLE,
  REASONS_UNAVAILABLE,
  signedText,
  SIGNIFICANT_DIFFERENCE,
} from './cashRules';
import { CountGrid } from './CountGrid';
import type { CloseSessionState } from './useCloseSession';

interface StepProps {
  close: CloseSessionState;
  format: (amount: number) => string;
}

export function CloseCountStep({ close, format }: StepProps) {
  const { expected, reading, amount, difference, busy } = close;
  return (
    <>
      {expected !== null && (
        <p className="text-sm text-slate-700">
          Solde attendu : <strong>{format(expected)}</strong>
        </p>
      )}
      {close.loading ? null : close.byDenomination ? (
        <>
          <CountGrid
            legend="Comptage (quantité par coupure)"
            denominations={close.denominationList}
            texts={close.counts}
            errors={reading.errors}
            format={format}
            disabled={busy}
            onChange={close.setCount}
          />
          <p className="text-sm text-slate-900">
            Montant compté : <strong>{format(reading.total)}</strong>
          </p>
        </>
      ) : (
        <>
          {close.denominations?.available === false && (
            <p className="text-sm text-amber-700" role="status">
              {COUNT_DENOMINATIONS_UNAVAILABLE}
            </p>
          )}
          <TextField
            label="Montant compté"
            inputMode="decimal"
            error={amount.ok ? null : amount.message}
            value={close.amountText}
            disabled={busy}
            onChange={(e) => close.setAmountText(e.target.value)}
          />
        </>
      )}
      {close.entered && !close.invalid && expected !== null && (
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
  );
}

export function CloseReasonStep({ close, format }: StepProps) {
  const { reasons, busy } = close;
  return (
    <>
      <p className="text-sm text-slate-700">
        Écart de <strong>{signedText(close.difference.amount, format)}</strong> par rapport au solde
        attendu.
      </p>
      {reasons.available ? (
        <ListField
          label="Raison de l'écart"
          value={close.reason}
          disabled={busy}
          onChange={close.setReason}
          options={[
            { value: '', label: 'Choisir une raison…' },
            ...reasons.items.map((r) => ({ value: r.code, label: r.label })),
          ]}
        />
      ) : (
        <>
          <p className="text-sm text-amber-700" role="status">
            {REASONS_UNAVAILABLE}
          </p>
          <TextField
            label="Raison de l'écart"
            maxLength={200}
            value={close.typedReason}
            disabled={busy}
            onChange={(e) => close.setTypedReason(e.target.value)}
          />
        </>
      )}
      <Field label="Remarques (optionnel)">
        <textarea
          className={fieldControl()}
          maxLength={1000}
          value={close.notes}
          disabled={busy}
          onChange={(e) => close.setNotes(e.target.value)}
        />
      </Field>
    </>
  );
}
