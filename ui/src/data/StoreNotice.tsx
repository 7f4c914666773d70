import { useState } from 'react';

// Says once, at the top of every screen, that the local store was replaced at this start and
// where the old file is. Stays until the user closes it.
export function StoreNotice({ message }: { message: string }) {
  const [open, setOpen] = useState(true);
  if (!open) return null;
  return (
    <div
      role="alert"
      className="fixed inset-x-0 top-2 z-50 mx-auto flex max-w-2xl items-start gap-3 rounded-xl border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900 shadow-lg"
    >
      <p className="flex-1 break-words">{message}</p>
      <button
        type="button"
        className="rounded-lg px-2 py-1 font-medium text-amber-900 hover:bg-amber-100"
        onClick={() => setOpen(false)}
      >
        Fermer
      </button>
    </div>
  );
}
