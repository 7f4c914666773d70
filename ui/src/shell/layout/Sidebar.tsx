import { useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useSessionState } from '../../session';
import { Icon } from '../icons';
import {
  isEntryActive,
  readSidebarCollapsed,
  saveSidebarCollapsed,
  SIDEBAR_ENTRIES,
  SIDEBAR_SECTIONS,
  type SidebarEntry,
} from '../sidebar';
import { useSignOut } from '../useSignOut';
import { companyDisplayName } from '../userDisplay';
import { Avatar } from './Avatar';

const entryClass = (active: boolean, collapsed: boolean) =>
  [
    'flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm',
    collapsed ? 'justify-center' : '',
    active ? 'bg-orange-50 font-medium text-orange-700' : 'text-slate-600 hover:bg-slate-100',
  ].join(' ');

function EntryLink({ entry, collapsed }: { entry: SidebarEntry; collapsed: boolean }) {
  const { pathname } = useLocation();
  const active = isEntryActive(entry.route, pathname);
  return (
    <Link
      to={entry.route!}
      className={entryClass(active, collapsed)}
      aria-current={active ? 'page' : undefined}
      title={collapsed ? entry.label : undefined}
      aria-label={collapsed ? entry.label : undefined}
    >
      <Icon name={entry.id} />
      {!collapsed && <span>{entry.label}</span>}
    </Link>
  );
}

function LogoutEntry({ entry, collapsed }: { entry: SidebarEntry; collapsed: boolean }) {
  const { signingOut, signOut } = useSignOut();
  const label = signingOut ? 'Déconnexion…' : entry.label;
  return (
    <button
      type="button"
      disabled={signingOut}
      onClick={() => void signOut()}
      className={entryClass(false, collapsed)}
      title={collapsed ? label : undefined}
      aria-label={collapsed ? label : undefined}
    >
      <Icon name="logout" />
      {!collapsed && <span>{label}</span>}
    </button>
  );
}

export function Sidebar() {
  const { user } = useSessionState();
  const [collapsed, setCollapsed] = useState(() => readSidebarCollapsed());
  const company = companyDisplayName(user);
  const toggle = () => {
    const next = !collapsed;
    saveSidebarCollapsed(next);
    setCollapsed(next);
  };

  return (
    <nav
      aria-label="Navigation principale"
      className="flex shrink-0 flex-col border-r border-slate-200 bg-white"
      style={{ width: collapsed ? 80 : 240 }}
    >
      <div className="flex-1 overflow-y-auto px-3 py-4">
        {SIDEBAR_SECTIONS.map((section) => (
          <div key={section.key} className="mb-4">
            {!collapsed && (
              <p className="px-3 pb-1 text-xs font-semibold tracking-wide text-slate-400 uppercase">
                {section.title}
              </p>
            )}
            <ul className="flex flex-col gap-0.5">
              {SIDEBAR_ENTRIES.filter((e) => e.section === section.key).map((entry) => (
                <li key={entry.id}>
                  {entry.route === null ? (
                    <LogoutEntry entry={entry} collapsed={collapsed} />
                  ) : (
                    <EntryLink entry={entry} collapsed={collapsed} />
                  )}
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <div className="border-t border-slate-200 p-3">
        <div
          className={`mb-2 flex items-center gap-3 rounded-lg bg-slate-50 p-2 ${collapsed ? 'justify-center' : ''}`}
          title={collapsed ? company : undefined}
        >
          <Avatar name={company} />
          {!collapsed && (
            <span className="truncate text-sm font-medium text-slate-800">{company}</span>
          )}
        </div>
        <button
          type="button"
          onClick={toggle}
          title={collapsed ? 'Agrandir' : 'Réduire'}
          aria-label={collapsed ? 'Agrandir' : undefined}
          className={`flex w-full items-center gap-2 rounded-lg px-3 py-2 text-sm text-slate-500 hover:bg-slate-100 ${collapsed ? 'justify-center' : ''}`}
        >
          <Icon name={collapsed ? 'expand' : 'collapse'} size={16} />
          {!collapsed && <span>Réduire</span>}
        </button>
      </div>
    </nav>
  );
}
