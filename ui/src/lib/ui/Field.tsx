import type { ComponentPropsWithRef, ReactNode } from 'react';

// The till's text boxes; a box whose text cannot be read turns red beside its message.
export function fieldControl(invalid = false): string {
  return `rounded-md border px-2 py-1.5 font-normal ${invalid ? 'border-red-500' : 'border-slate-300'}`;
}

interface FieldProps {
  label: string;
  // The French sentence saying what is wrong with the value, shown under the box.
  error?: string | null;
  // Takes the room left in a row of fields.
  grow?: boolean;
  children: ReactNode;
}

// A label wrapping its control, so that the control is named by it and a press on the label
// reaches the control.
export function Field({ label, error, grow, children }: FieldProps) {
  return (
    <label
      className={`flex flex-col gap-1 text-sm font-medium text-slate-700 ${grow ? 'min-w-0 flex-1' : ''}`}
    >
      {label}
      {children}
      {error && <span className="text-xs font-normal text-red-600">{error}</span>}
    </label>
  );
}

type InputProps = Omit<ComponentPropsWithRef<'input'>, 'className'>;

export interface TextFieldProps extends InputProps {
  label: string;
  error?: string | null;
  grow?: boolean;
  // Extra room rules for the box (its width), never its look.
  boxClassName?: string;
}

export function TextField({ label, error, grow, boxClassName, ...input }: TextFieldProps) {
  const invalid = Boolean(error);
  return (
    <Field label={label} error={error} grow={grow}>
      <input
        type="text"
        {...input}
        aria-invalid={invalid || input['aria-invalid'] || undefined}
        className={
          boxClassName ? `${fieldControl(invalid)} ${boxClassName}` : fieldControl(invalid)
        }
      />
    </Field>
  );
}
