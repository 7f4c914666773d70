import type { ReactNode } from 'react';
import { Field, fieldControl } from './Field';

export interface ListOption {
  value: string;
  label: string;
}

interface ListFieldProps {
  label: string;
  value: string;
  options: ListOption[];
  onChange(value: string): void;
  disabled?: boolean;
  grow?: boolean;
  // Drawn instead of the list when there is nothing to choose from.
  empty?: ReactNode;
}

// A labelled choice among a short list.
export function ListField({
  label,
  value,
  options,
  onChange,
  disabled,
  grow,
  empty,
}: ListFieldProps) {
  return (
    <Field label={label} grow={grow}>
      {empty ?? (
        <select
          className={fieldControl()}
          value={value}
          disabled={disabled}
          onChange={(e) => onChange(e.target.value)}
        >
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}
