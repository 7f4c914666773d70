import type { PaymentEntry } from './payment';

interface PaymentLinesProps {
  payments: PaymentEntry[];
  money(amount: number): string;
  onRemove(index: number): void;
  disabled: boolean;
}

// The payments already taken in a split payment, each one removable until the sale is recorded.
export function PaymentLines({ payments, money, onRemove, disabled }: PaymentLinesProps) {
  if (payments.length === 0) return null;
  return (
    <ul aria-label="Paiements" className="flex flex-col gap-1">
      {payments.map((p, i) => (
        <li key={i} className="flex items-center justify-between text-sm">
          <span>{p.methodLabel}</span>
          <span className="flex items-center gap-2">
            {money(p.amount)}
            <button
              type="button"
              aria-label={`Retirer le paiement ${p.methodLabel}`}
              disabled={disabled}
              onClick={() => onRemove(i)}
              className="rounded px-1 text-slate-500 hover:text-red-700"
            >
              ✕
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}
