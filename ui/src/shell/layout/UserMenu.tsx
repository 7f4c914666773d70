import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { useSessionState } from '../../session';
import { useSignOut } from '../useSignOut';
import { displayEmail, displayName } from '../userDisplay';
import { Avatar } from './Avatar';

export function UserMenu() {
  const { user } = useSessionState();
  const { signingOut, signOut } = useSignOut();
  const name = displayName(user);
  const email = displayEmail(user);

  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className="flex items-center gap-2 rounded-full p-1 pr-2 hover:bg-slate-100"
          aria-label={name}
        >
          <Avatar name={name} />
          <span className="hidden max-w-40 truncate text-sm font-medium text-slate-800 md:inline">
            {name}
          </span>
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={6}
          className="z-50 w-64 rounded-xl border border-slate-200 bg-white p-3 shadow-lg"
        >
          <div className="flex items-center gap-3 pb-3">
            <Avatar name={name} size={40} />
            <div className="min-w-0">
              <p className="truncate text-sm font-semibold text-slate-900">{name}</p>
              <p className="truncate text-xs text-slate-500">{email}</p>
            </div>
          </div>
          <DropdownMenu.Item
            disabled={signingOut}
            onSelect={(event) => {
              // Keep the menu open so "Déconnexion…" shows while the host answers.
              event.preventDefault();
              void signOut();
            }}
            className="w-full cursor-pointer rounded-lg bg-red-600 px-3 py-2 text-center text-sm font-medium text-white outline-none data-[disabled]:cursor-default data-[disabled]:opacity-60 data-[highlighted]:bg-red-700"
          >
            {signingOut ? 'Déconnexion…' : 'Se déconnecter'}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
