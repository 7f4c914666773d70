import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { Modal, type ModalSize } from './Modal';

interface DialogFrameProps {
  open: boolean;
  title: string;
  description: string;
  onClose(): void;
  // False while a call is under way: the dialog stays until it answers.
  closable?: boolean;
  size?: ModalSize;
  children: ReactNode;
  footer?: ReactNode;
}

// A titled dialog: its body scrolls when the window is short, its buttons stay in sight.
export function DialogFrame({
  open,
  title,
  description,
  onClose,
  closable = true,
  size = 'md',
  children,
  footer,
}: DialogFrameProps) {
  return (
    <Modal open={open} onDismiss={() => closable && onClose()} size={size}>
      <div>
        <Dialog.Title className="text-lg font-semibold text-slate-900">{title}</Dialog.Title>
        <Dialog.Description className="mt-1 text-sm text-slate-600">
          {description}
        </Dialog.Description>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto">{children}</div>
      {footer && <div className="flex shrink-0 flex-wrap justify-end gap-2">{footer}</div>}
    </Modal>
  );
}
