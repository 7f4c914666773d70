import type { ReactNode } from 'react';
import { Button } from './Button';

interface DialogActionsProps {
  onCancel(): void;
  cancelLabel?: string;
  confirmLabel: ReactNode;
  onConfirm(): void;
  // Beyond the call under way: what the form still lacks.
  confirmDisabled?: boolean;
  // A call is under way: both buttons wait, the confirming one says it is busy.
  busy?: boolean;
}

// The footer of a dialog that sends a form: go back, or confirm.
export function DialogActions({
  onCancel,
  cancelLabel = 'Annuler',
  confirmLabel,
  onConfirm,
  confirmDisabled = false,
  busy = false,
}: DialogActionsProps) {
  return (
    <>
      <Button disabled={busy} onClick={onCancel}>
        {cancelLabel}
      </Button>
      <Button variant="primary" disabled={confirmDisabled} busy={busy} onClick={onConfirm}>
        {confirmLabel}
      </Button>
    </>
  );
}
