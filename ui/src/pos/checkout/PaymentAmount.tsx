import type { ParsedAmount } from '../../lib/amounts';

interface PaymentAmountProps {
  text: string;
  onText(text: string): void;
  parsed: ParsedAmount;
  // "reste …": what the sale still lacks, formatted.
  due: string;
  onEnter(): void;
}

export function PaymentAmount({ text, onText, parsed, due, onEnter }: PaymentAmountProps) {
  return (
    <section className="flex flex-col gap-1">
      <label htmlFor="payment-amount" className="text-sm font-medium text-slate-700">
        Montant reçu
      </label>
      <input
        id="payment-amount"
        inputMode="decimal"
        autoFocus
        className="rounded-lg border border-slate-300 px-3 py-2 text-lg"
        value={text}
        aria-invalid={!parsed.ok}
        onChange={(e) => onText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onEnter();
          }
        }}
        onFocus={(e) => e.target.select()}
      />
      {!parsed.ok && (
        <p role="alert" className="text-sm text-red-700">
          {parsed.message}
        </p>
      )}
      <p className="text-sm text-slate-600">{`reste ${due}`}</p>
    </section>
  );
}
