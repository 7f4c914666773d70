import { initials } from '../userDisplay';

export function Avatar({ name, size = 32 }: { name: string; size?: number }) {
  return (
    <span
      aria-hidden="true"
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-orange-100 text-xs font-semibold text-orange-700"
      style={{ width: size, height: size }}
    >
      {initials(name)}
    </span>
  );
}
