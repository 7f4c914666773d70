import { KIND_LABELS, type CountTexts, type Denomination } from './cashRules';

interface CountGridProps {
  legend: string;
  denominations: Denomination[];
  texts: CountTexts;
  errors: Record<string, string>;
  format: (amount: number) => string;
  disabled?: boolean;
  onChange(id: string, text: string): void;
}

// One whole-count field per denomination. The kind is shown beside the face value: a 500
// banknote and a 500 coin are two fields, counted and sent apart.
export function CountGrid({
  legend,
  denominations,
  texts,
  errors,
  format,
  disabled,
  onChange,
}: CountGridProps) {
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="mb-1 text-sm font-medium text-slate-700">{legend}</legend>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {denominations.map((d) => {
          const kind = d.kind ? (KIND_LABELS[d.kind] ?? d.kind) : null;
          const label = kind ? `${format(d.value)} (${kind})` : format(d.value);
          const error = errors[d.id];
          return (
            <label key={d.id} className="flex flex-col gap-1 text-xs text-slate-600">
              <span>{label}</span>
              <input
                type="text"
                inputMode="numeric"
                aria-label={label}
                aria-invalid={error ? true : undefined}
                data-denomination={d.id}
                className={`rounded-md border px-2 py-1 text-sm text-slate-900 ${
                  error ? 'border-red-500' : 'border-slate-300'
                }`}
                value={texts[d.id] ?? ''}
                disabled={disabled}
                placeholder="0"
                onChange={(e) => onChange(d.id, e.target.value)}
              />
              {error && <span className="text-red-600">{error}</span>}
            </label>
          );
        })}
      </div>
    </fieldset>
  );
}
