import { Logo } from './Logo';

export function WaitingCard({ message, hint }: { message: string; hint: string }) {
  return (
    <div className="flex h-full items-center justify-center bg-slate-50">
      <div className="flex flex-col items-center gap-4 rounded-xl bg-white px-10 py-8 shadow">
        <Logo size={48} markOnly />
        <div
          className="h-6 w-6 motion-safe:animate-spin rounded-full border-2 border-slate-300 border-t-indigo-600"
          role="progressbar"
          aria-label={message}
        />
        <p className="text-base font-medium text-slate-900">{message}</p>
        <p className="text-sm text-slate-500">{hint}</p>
      </div>
    </div>
  );
}
