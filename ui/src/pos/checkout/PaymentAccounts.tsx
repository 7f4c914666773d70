import type { TreasuryAccount } from '../types';

function accountIcon(type: string): string {
  const t = type.toLowerCase();
  if (t.includes('mobile')) return '📱';
  if (t.includes('card')) return '💳';
  if (t.includes('bank')) return '🏦';
  return '💵';
}

interface PaymentAccountsProps {
  // Every account this sale may be paid into, and those the search leaves.
  eligible: TreasuryAccount[];
  shown: TreasuryAccount[];
  search: string;
  onSearch(text: string): void;
  accountId: string | null;
  onChoose(account: TreasuryAccount): void;
  disabled: boolean;
}

export function PaymentAccounts(props: PaymentAccountsProps) {
  const { accountId, disabled } = props;
  return (
    <section className="flex flex-col gap-2">
      <h3 className="text-sm font-medium text-slate-700">Moyen de paiement</h3>
      <input
        type="search"
        className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm"
        placeholder="Rechercher un moyen de paiement"
        aria-label="Rechercher un moyen de paiement"
        value={props.search}
        onChange={(e) => props.onSearch(e.target.value)}
      />
      {props.eligible.length === 0 ? (
        <p className="text-sm text-red-700">
          Aucun compte de trésorerie configuré pour cette boutique ou cette entreprise.
        </p>
      ) : (
        <div role="radiogroup" aria-label="Moyen de paiement" className="grid grid-cols-2 gap-2">
          {props.shown.map((a) => (
            <button
              key={a.id}
              type="button"
              role="radio"
              aria-checked={a.id === accountId}
              disabled={disabled}
              onClick={() => props.onChoose(a)}
              className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-left text-sm ${
                a.id === accountId
                  ? 'border-orange-500 bg-orange-50 font-medium'
                  : 'border-slate-200 hover:bg-slate-50'
              }`}
            >
              <span aria-hidden>{accountIcon(a.type)}</span>
              {a.label}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
