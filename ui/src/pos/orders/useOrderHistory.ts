import { useEffect, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { localRead, queryKeys, useQueryAnswers, type LocalDatabase } from '../../data';
import { listOrders, type OrderSummary } from './listOrders';

const SEARCH_DELAY_MS = 120;

// What the history is read from: a sync brings orders, payments and customers; "Renvoyer"
// changes the outbox.
const HISTORY_TABLES = ['orders', 'payments', 'customers', 'order_products', '_outbox'];

// The history of the open dialog, for the search typed 120 ms ago; read again whenever its
// tables change. Only the answer for the current search is shown, and a failed read keeps the
// list already shown.
export function useOrderHistory(
  open: boolean,
  db: LocalDatabase | null,
  companyId: string,
  search: string,
  onError: (error: unknown) => void,
) {
  // Each pause is a read of its own, even back to a search read before.
  const [settled, setSettled] = useState<{ search: string; read: number } | null>(null);
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(
      () => setSettled((s) => ({ search, read: (s?.read ?? 0) + 1 })),
      SEARCH_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [open, search]);
  const queryKey = queryKeys.joined('order-history', HISTORY_TABLES, { companyId, ...settled });
  const history = useQuery({
    ...localRead,
    queryKey,
    queryFn: () => listOrders(db!, companyId, { search: settled?.search ?? '', limit: 100 }),
    enabled: open && db !== null && settled !== null,
  });
  const [orders, setOrders] = useState<OrderSummary[]>([]);
  useQueryAnswers<OrderSummary[]>(queryKey, { onData: setOrders, onError });

  const waiting = settled?.search !== search || history.isPending || history.isFetching;
  const forget = () => {
    setSettled(null);
    setOrders([]);
  };
  return { orders, loading: open && waiting, forget };
}
