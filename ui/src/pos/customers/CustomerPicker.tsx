import { useEffect, useMemo, useRef, useState } from 'react';
import type { AdminRequest } from '../../lib/adminRequest';
import type { LocalDatabase } from '../../data/localDatabase';
import type { CartCustomer } from '../types';
import {
  contactLine,
  filterCustomers,
  REMOTE_DELAY_MS,
  REMOTE_MIN_QUERY,
  searchKeys,
  WALK_IN,
} from './customerRules';
import { rememberCustomers, searchRemoteCustomers } from './customerStore';

export interface CustomerPickerProps {
  db: LocalDatabase;
  admin: AdminRequest;
  companyId: string | null;
  online: boolean;
  customers: CartCustomer[];
  selected: CartCustomer | null;
  // null: the walk-in customer.
  onSelect(customer: CartCustomer | null): void;
  // Found on the platform and stored locally; the till appends those it lacks.
  onDiscovered(customers: CartCustomer[]): void;
}

export function CustomerPicker({
  db,
  admin,
  companyId,
  online,
  customers,
  selected,
  onSelect,
  onDiscovered,
}: CustomerPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  // The query whose platform search is under way.
  const [searching, setSearching] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const keys = useMemo(() => searchKeys(customers), [customers]);
  const shown = useMemo(
    () => (open ? filterCustomers(customers, keys, query) : []),
    [open, customers, keys, query],
  );
  const trimmed = query.trim();

  // A newer query, closing the list or going offline cancels the pending search and drops
  // its answer. Errors are ignored: the local list keeps working.
  useEffect(() => {
    if (!open || !online || !companyId || trimmed.length < REMOTE_MIN_QUERY) return;
    let current = true;
    const timer = setTimeout(() => {
      setSearching(trimmed);
      searchRemoteCustomers(admin, trimmed)
        .then(async (found) => {
          if (!current || found.length === 0) return;
          await rememberCustomers(db, companyId, found);
          if (current) onDiscovered(found);
        })
        .catch(() => undefined)
        .finally(() => {
          if (current) setSearching(null);
        });
    }, REMOTE_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // onDiscovered may be a new function at each render of the till; the search follows the query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, online, companyId, trimmed, admin, db]);

  function close() {
    setOpen(false);
    setQuery('');
  }

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  const busy = searching !== null && searching === trimmed && online;

  return (
    <div ref={box} className="relative" data-testid="customer-picker">
      <button
        type="button"
        aria-label="Rechercher un client"
        aria-expanded={open}
        className="w-full truncate rounded-lg border border-slate-300 px-3 py-1.5 text-left text-sm text-slate-800 hover:bg-slate-50"
        onClick={() => (open ? close() : setOpen(true))}
      >
        {selected?.name ?? WALK_IN}
      </button>
      {open && (
        <div
          className="absolute z-30 mt-1 flex w-full min-w-72 flex-col gap-1 rounded-lg border border-slate-200 bg-white p-2 shadow-lg"
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              close();
            }
          }}
        >
          <input
            autoFocus
            type="search"
            placeholder="Nom, téléphone ou e-mail"
            aria-label="Nom, téléphone ou e-mail"
            aria-busy={busy || undefined}
            className={`rounded-md border border-slate-300 px-2 py-1 text-sm ${busy ? 'animate-pulse bg-slate-50' : ''}`}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          <ul role="listbox" aria-label="Clients" className="max-h-80 overflow-y-auto">
            <Option
              label={WALK_IN}
              detail=""
              chosen={selected === null}
              onPick={() => {
                onSelect(null);
                close();
              }}
            />
            {shown.map((c) => (
              <Option
                key={c.id}
                label={c.name}
                detail={contactLine(c)}
                chosen={selected?.id === c.id}
                onPick={() => {
                  onSelect(c);
                  close();
                }}
              />
            ))}
          </ul>
          {shown.length === 0 && (
            <p className="px-2 py-1 text-sm text-slate-500">Aucun client trouvé</p>
          )}
        </div>
      )}
    </div>
  );
}

function Option({
  label,
  detail,
  chosen,
  onPick,
}: {
  label: string;
  detail: string;
  chosen: boolean;
  onPick(): void;
}) {
  return (
    <li
      role="option"
      aria-selected={chosen}
      tabIndex={-1}
      className={`cursor-pointer rounded-md px-2 py-1 text-sm hover:bg-orange-50 ${chosen ? 'bg-orange-100 font-medium' : ''}`}
      onClick={onPick}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onPick();
      }}
    >
      <span className="block truncate">{label}</span>
      {detail && <span className="block truncate text-xs text-slate-500">{detail}</span>}
    </li>
  );
}
