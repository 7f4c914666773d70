interface SwitchProps {
  label: string;
  // A line under the label saying what the switch does.
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange(value: boolean): void;
}

// An on/off choice: the whole line is the target, the box sits beside the label's first line.
export function Switch({ label, hint, checked, disabled, onChange }: SwitchProps) {
  return (
    <label className="flex min-h-11 items-start gap-3 py-1 text-sm">
      <input
        type="checkbox"
        role="switch"
        className="mt-1 h-4 w-4 shrink-0"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>
        <span className="font-medium text-slate-800">{label}</span>
        {hint && <span className="block text-slate-500">{hint}</span>}
      </span>
    </label>
  );
}
