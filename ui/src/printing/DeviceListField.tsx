import { Button, ListField, type ListOption } from '../lib/ui';
import type { DeviceList } from './useDeviceList';

// A printer chosen among those the host lists, with a button that reads the list again.
export function DeviceListField({
  label,
  list,
  ...field
}: {
  label: string;
  list: DeviceList<unknown>;
  value: string;
  onChange: (value: string) => void;
  options: ListOption[];
}) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-end gap-2">
        <ListField label={label} grow {...field} />
        <Button disabled={list.loading} onClick={() => list.refresh()}>
          <RefreshIcon spinning={list.loading} />
          Actualiser
        </Button>
      </div>
      {list.message && <p className="text-sm text-slate-600">{list.message}</p>}
    </div>
  );
}

function RefreshIcon({ spinning }: { spinning: boolean }) {
  return (
    <svg
      width={16}
      height={16}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      aria-hidden="true"
      className={spinning ? 'animate-spin' : undefined}
    >
      <path d="M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5" />
    </svg>
  );
}
