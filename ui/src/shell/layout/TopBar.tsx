import { Link } from 'react-router';
import { Logo } from '../Logo';
import { HELP_URL } from '../helpLink';
import { Icon } from '../icons';
import { NetworkIndicatorSlot, SyncStatusBadgeSlot } from '../shellSlots';
import { UserMenu } from './UserMenu';

export function TopBar() {
  return (
    <header className="flex h-14 shrink-0 items-center gap-4 border-b border-slate-200 bg-white px-4">
      <Link to="/" className="shrink-0">
        <Logo />
      </Link>
      <div className="hidden flex-1 justify-center md:flex">
        <label
          className="flex w-full max-w-md items-center gap-2 rounded-lg border border-slate-200 bg-slate-50 px-3 py-1.5 text-slate-400"
          title="Recherche globale — bientôt disponible"
        >
          <Icon name="search" size={16} />
          <input
            readOnly
            placeholder="Rechercher ou aller à…"
            aria-label="Rechercher ou aller à…"
            className="min-w-0 flex-1 bg-transparent text-sm text-slate-700 outline-none placeholder:text-slate-400"
          />
          <kbd className="rounded border border-slate-300 px-1.5 text-xs text-slate-500">/</kbd>
        </label>
      </div>
      <div className="ml-auto flex items-center gap-2">
        <a
          href={HELP_URL}
          target="_blank"
          rel="noopener noreferrer"
          title="Aide"
          aria-label="Aide"
          className="rounded-lg p-2 text-slate-500 hover:bg-slate-100"
        >
          <Icon name="help" />
        </a>
        <NetworkIndicatorSlot />
        <SyncStatusBadgeSlot />
        <button
          type="button"
          title="Réglages — bientôt disponible"
          aria-label="Réglages — bientôt disponible"
          className="rounded-lg p-2 text-slate-500 hover:bg-slate-100"
        >
          <Icon name="settings" />
        </button>
        <UserMenu />
      </div>
    </header>
  );
}
