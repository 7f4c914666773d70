import type { ComponentPropsWithRef } from 'react';
import { buttonClass, type ButtonSize, type ButtonVariant } from './buttons';

export interface ButtonProps extends ComponentPropsWithRef<'button'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  // A call is under way: the button waits and says so to assistive technology.
  busy?: boolean;
}

// A plain button unless told otherwise: a form never submits through a button that forgot its
// type.
export function Button({
  variant = 'secondary',
  size = 'md',
  busy = false,
  type = 'button',
  className,
  disabled,
  ...rest
}: ButtonProps) {
  return (
    <button
      aria-busy={busy || undefined}
      {...rest}
      type={type}
      disabled={disabled || busy}
      className={
        className ? `${buttonClass(variant, size)} ${className}` : buttonClass(variant, size)
      }
    />
  );
}
