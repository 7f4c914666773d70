import { badgeView } from './statusDisplay';
import { useSync } from './SyncProvider';

// Top-bar badge: where the sync stands, what still waits, and a button to sync at once.
export function SyncStatusBadge() {
  const { status, syncNow } = useSync();
  const view = badgeView(status);
  return (
    <div className="flex items-center gap-2 text-sm text-slate-600" data-testid="sync-status">
      <span
        aria-hidden="true"
        className="inline-block h-2 w-2 rounded-full"
        style={{ backgroundColor: view.color }}
      />
      <span title={view.tooltip ?? undefined}>{view.label}</span>
      {view.pending && <span className="text-slate-500">{view.pending}</span>}
      <button
        type="button"
        className="rounded border border-slate-300 px-2 py-0.5 text-xs hover:bg-slate-100"
        // A tick already under way answers the press: a double click is one tick.
        onClick={() => void syncNow({ joinRunning: true })}
      >
        Synchroniser
      </button>
    </div>
  );
}
