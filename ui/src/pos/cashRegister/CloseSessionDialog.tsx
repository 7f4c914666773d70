import { DialogActions, DialogFrame } from '../../lib/ui';
import { CloseCountStep, CloseReasonStep } from './CloseSessionSteps';
import { useCloseSession, type CloseSessionInput } from './useCloseSession';

interface CloseSessionDialogProps extends CloseSessionInput {
  format: (amount: number) => string;
}

export function CloseSessionDialog({ format, ...input }: CloseSessionDialogProps) {
  const close = useCloseSession(input);
  const counting = close.step === 'count';
  return (
    <DialogFrame
      open
      title="Clôturer la caisse"
      description={
        counting
          ? 'Comptez les espèces présentes dans le tiroir.'
          : 'Un écart a été constaté — indiquez la raison.'
      }
      onClose={input.onClose}
      closable={!close.busy}
      footer={
        <DialogActions
          onCancel={close.back}
          cancelLabel={counting ? 'Annuler' : 'Retour'}
          confirmLabel={close.goesToReason ? 'Continuer' : 'Clôturer'}
          confirmDisabled={close.mainDisabled}
          busy={close.busy}
          onConfirm={close.main}
        />
      }
    >
      {counting ? (
        <CloseCountStep close={close} format={format} />
      ) : (
        <CloseReasonStep close={close} format={format} />
      )}
    </DialogFrame>
  );
}
