import { networkView } from './statusDisplay';
import { useSync } from './SyncProvider';

export function NetworkIndicator() {
  const { online } = useSync();
  const view = networkView(online);
  return (
    <div className="flex items-center gap-1.5 text-sm text-slate-600" title={view.tooltip}>
      <span
        aria-hidden="true"
        className="inline-block h-2 w-2 rounded-full"
        style={{ backgroundColor: view.color }}
      />
      <span>{view.label}</span>
    </div>
  );
}
