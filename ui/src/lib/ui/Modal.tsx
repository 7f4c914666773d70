import * as Dialog from '@radix-ui/react-dialog';
import type { ComponentPropsWithoutRef, ReactNode } from 'react';

// The widest each dialog may be; on a narrow window it takes the window less a margin.
const WIDTHS = {
  sm: 'max-w-[32rem]',
  md: 'max-w-[36rem]',
  lg: 'max-w-[40rem]',
  xl: 'max-w-[45rem]',
} as const;

export type ModalSize = keyof typeof WIDTHS;

type ContentProps = Omit<ComponentPropsWithoutRef<typeof Dialog.Content>, 'className' | 'children'>;

export interface ModalProps extends ContentProps {
  open: boolean;
  // Escape or a press outside the card: the dialog decides whether it closes.
  onDismiss(): void;
  size?: ModalSize;
  // The card's own layout (gap, corners); the frame owns its position and size.
  className?: string;
  children: ReactNode;
}

// The one modal frame of the till. The overlay is a flex box that centres the card: the host's
// web engine (Chromium 102) knows no `translate` property, so a card placed at 50 % and pulled
// back by a translate utility would sit with its corner at the window's centre. The card never
// grows past the overlay's padding box, so it stays inside the window at any size, and scrolls
// within itself when its content is taller.
export function Modal({
  open,
  onDismiss,
  size = 'sm',
  className = 'gap-4 rounded-xl',
  children,
  ...content
}: ModalProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onDismiss()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4">
          <Dialog.Content
            {...content}
            className={`flex max-h-full w-full ${WIDTHS[size]} flex-col overflow-y-auto bg-white p-5 shadow-xl ${className}`}
          >
            {children}
          </Dialog.Content>
        </Dialog.Overlay>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
