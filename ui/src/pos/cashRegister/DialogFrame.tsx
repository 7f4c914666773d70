import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { AdminApiError } from '../../lib/adminRequest';

interface DialogFrameProps {
  open: boolean;
  title: string;
  description: string;
  // Refused while a call is under way: the dialog stays until it answers.
  onClose(): void;
  closable: boolean;
  children: ReactNode;
  footer: ReactNode;
}

export function DialogFrame({
  open,
  title,
  description,
  onClose,
  closable,
  children,
  footer,
}: DialogFrameProps) {
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next && closable) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-slate-900/40" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[90vh] w-[min(36rem,95vw)] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-xl bg-white p-5 shadow-xl">
          <Dialog.Title className="text-lg font-semibold text-slate-900">{title}</Dialog.Title>
          <Dialog.Description className="text-sm text-slate-600">{description}</Dialog.Description>
          {children}
          <div className="flex justify-end gap-2">{footer}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export const secondaryButton =
  'rounded-lg border border-slate-300 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50 disabled:opacity-50';
export const primaryButton =
  'rounded-lg bg-orange-500 px-3 py-1.5 text-sm font-medium text-white hover:bg-orange-600 disabled:opacity-50';

export function failureText(e: unknown, fallback: string): string {
  // The platform's own message, or the host's French sentence; never a browser's English one.
  if (e instanceof AdminApiError) return e.message || fallback;
  if (typeof e === 'string' && e) return e;
  return fallback;
}
