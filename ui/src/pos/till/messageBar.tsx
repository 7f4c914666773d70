import { useCallback, useState } from 'react';

export interface MessageBarState {
  message: string | null;
  show(text: string): void;
  dismiss(): void;
}

// One message at a time: the next replaces it. Every part of the till reports here.
export function useMessageBar(): MessageBarState {
  const [message, setMessage] = useState<string | null>(null);
  const show = useCallback((text: string) => setMessage(text), []);
  const dismiss = useCallback(() => setMessage(null), []);
  return { message, show, dismiss };
}

export function MessageBar({ message, dismiss }: Pick<MessageBarState, 'message' | 'dismiss'>) {
  if (message === null) return null;
  return (
    <div
      role="status"
      data-testid="till-message"
      className="flex items-center gap-3 border-b border-sky-200 bg-sky-50 px-4 py-2 text-sm text-sky-900"
    >
      <span className="flex-1">{message}</span>
      <button
        type="button"
        onClick={dismiss}
        aria-label="Fermer le message"
        title="Fermer le message"
        className="rounded px-2 text-lg leading-none text-sky-700 hover:bg-sky-100"
      >
        ×
      </button>
    </div>
  );
}
