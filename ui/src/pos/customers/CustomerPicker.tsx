import { useEffect, useMemo, useRef, useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import type { AdminRequest } from '../../lib/adminRequest';
import type { LocalDatabase } from '../../data/localDatabase';
import { localRead, queryKeys } from '../../data/queryKeys';
import type { CartCustomer } from '../types';
import {
  contactLine,
  customerMatches,
  PICKER_LIMIT,
  pickerList,
  REMOTE_DELAY_MS,
  REMOTE_MIN_QUERY,
  WALK_IN,
  type AddedCustomers,
} from './customerRules';
import { findCustomers, liveCustomerIds } from './customerSearch';
import { rememberCustomers, searchRemoteCustomers } from './customerStore';

export interface CustomerPickerProps {
  db: LocalDatabase;
  admin: AdminRequest;
  companyId: string | null;
  online: boolean;
  // Created or found at this till since the till last read its lists.
  added: AddedCustomers;
  selected: CartCustomer | null;
  // null: the walk-in customer.
  onSelect(customer: CartCustomer | null): void;
  // Found on the platform and new to the store (now stored there).
  onDiscovered(customers: CartCustomer[]): void;
}

export function CustomerPicker({
  db,
  admin,
  companyId,
  online,
  added,
  selected,
  onSelect,
  onDiscovered,
}: CustomerPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  // The query whose platform search is under way.
  const [searching, setSearching] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const trimmed = query.trim();
  const extra = added.created.length + added.discovered.length;
  const client = useQueryClient();
  // The last answer that held every match of its text: a text that contains that one matches
  // only customers among them, found without reading the store (a rare name typed letter by
  // letter costs one read, not one per letter).
  const whole = useRef<{ needle: string; limit: number; customers: CartCustomer[] } | null>(null);
  const queryKey = queryKeys.list('customers', { picker: companyId, text: trimmed, extra });
  // The store's matches for the text, read again whenever customers change (a sync, a search
  // on the platform). The list shows the last answer until the next one is in.
  const stored = useQuery({
    ...localRead,
    queryKey,
    queryFn: async () => {
      const needle = trimmed.toLowerCase();
      const limit = PICKER_LIMIT + extra;
      const known = whole.current;
      // Read again for the same text: the customers changed, and what was known is stale.
      const again = client.getQueryState(queryKey)?.data !== undefined;
      if (!again && known && known.limit === limit && needle.includes(known.needle)) {
        return {
          text: trimmed,
          customers: known.customers.filter((c) => customerMatches(c, needle)),
        };
      }
      const customers = await findCustomers(db, companyId!, trimmed, limit);
      whole.current = customers.length < limit ? { needle, limit, customers } : null;
      return { text: trimmed, customers };
    },
    enabled: open && companyId !== null,
    placeholderData: keepPreviousData,
  });
  const answered = open ? stored.data?.text : undefined;
  const shown = useMemo(
    () => (answered === undefined ? [] : pickerList(added, stored.data?.customers ?? [], answered)),
    [answered, added, stored.data],
  );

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
          const known = await liveCustomerIds(
            db,
            companyId,
            found.map((c) => c.id),
          );
          await rememberCustomers(db, companyId, found);
          const fresh = found.filter((c) => !known.has(c.id));
          if (current && fresh.length > 0) onDiscovered(fresh);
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
    whole.current = null;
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
          <ul
            role="listbox"
            aria-label="Clients"
            // The text whose matches are listed: the list follows the field a moment later.
            data-query={answered}
            className="max-h-80 overflow-y-auto"
          >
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
          {answered !== undefined && shown.length === 0 && (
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
