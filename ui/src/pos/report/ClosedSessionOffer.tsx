// After a cash session closes, its closing report is offered beside the till rather than laid
// over it: the cashier may go on selling and open it when ready.
export function ClosedSessionOffer(props: { onOpen(): void; onDismiss(): void }) {
  return (
    <div
      role="status"
      data-testid="closed-session-offer"
      className="flex items-center justify-between gap-3 border-b border-sky-200 bg-sky-50 px-4 py-2 text-sm text-sky-900"
    >
      <span>Session clôturée — son rapport de caisse est prêt.</span>
      <span className="flex items-center gap-2">
        <button
          type="button"
          onClick={props.onOpen}
          className="min-h-9 rounded-md bg-sky-700 px-3 text-xs font-medium text-white hover:bg-sky-800"
        >
          Voir le rapport
        </button>
        <button
          type="button"
          onClick={props.onDismiss}
          aria-label="Masquer"
          className="min-h-9 rounded-md px-2 text-sky-800 hover:bg-sky-100"
        >
          ✕
        </button>
      </span>
    </div>
  );
}
