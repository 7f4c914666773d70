import { useEffect, useState } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Modal } from '../../lib/ui';
import {
  invalidateTables,
  localRead,
  queryKeys,
  useQueryAnswers,
  type LocalDatabase,
} from '../../data';
import { errorText } from '../../lib/bridge';
import type { ReceiptData } from '../checkout/receipt';
import { formatMoney } from '../money';
import type { Shop } from '../types';
import { orderWhen, paymentBadge, reprintReceipt, sourceBadge, syncBadge } from './display';
import { listOrders, resendOrder, type OrderSummary } from './listOrders';
import { reportPrint } from '../../printing/printMessages';

export const HISTORY_NOT_LOADED = "Impossible de charger l'historique.";
export { RECEIPT_NOT_PRINTED } from '../../printing/printMessages';
export const NOT_RESENT = 'Impossible de renvoyer la commande.';
const SEARCH_DELAY_MS = 120;

export interface OrderListDialogProps {
  open: boolean;
  onClose(): void;
  db: LocalDatabase | null;
  companyId: string;
  shops: Shop[];
  showMessage(text: string): void;
  print(receipt: ReceiptData): Promise<unknown>;
  // Asks for a sync at once after "Renvoyer".
  syncNow(): Promise<unknown>;
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
}

// What the history is read from: a sync brings orders, payments and customers; "Renvoyer"
// changes the outbox.
const HISTORY_TABLES = ['orders', 'payments', 'customers', 'order_products', '_outbox'];

// The history of the open dialog, for the search typed 120 ms ago; read again whenever its
// tables change. Only the answer for the current search is shown, and a failed read keeps the
// list already shown.
function useOrderHistory(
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

export function OrderListDialog(props: OrderListDialogProps) {
  const { open, db, companyId, showMessage } = props;
  const [search, setSearch] = useState('');
  const [unfolded, setUnfolded] = useState<string | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);
  const [resending, setResending] = useState<string | null>(null);
  const queryClient = useQueryClient();

  const { orders, loading, forget } = useOrderHistory(open, db, companyId, search, (e) => {
    console.error(`[pos] order history query failed: ${errorText(e)}`);
    showMessage(HISTORY_NOT_LOADED);
  });

  const close = () => {
    setSearch('');
    setUnfolded(null);
    forget();
    props.onClose();
  };

  const shopOf = (id: string) => props.shops.find((s) => s.id === id);

  const reprint = async (order: OrderSummary) => {
    setPrinting(order.id);
    try {
      await reportPrint(
        () =>
          props.print(
            reprintReceipt({
              order,
              shops: props.shops,
              companyName: props.companyName,
              cashier: props.cashier,
              showQrCode: props.showQrCode,
            }),
          ),
        `reprint of ${order.reference}`,
        props.showMessage,
      );
    } finally {
      setPrinting(null);
    }
  };

  const resend = async (order: OrderSummary) => {
    if (!db) return;
    setResending(order.id);
    try {
      await resendOrder(db, order.id);
      void invalidateTables(queryClient, ['_outbox']);
      void props.syncNow().catch(() => {});
    } catch (e) {
      console.error(`[pos] resend of ${order.id} failed: ${errorText(e)}`);
      props.showMessage(NOT_RESENT);
    } finally {
      setResending(null);
    }
  };

  const empty = loading
    ? "Chargement de l'historique…"
    : search.trim() !== ''
      ? 'Aucune commande ne correspond à la recherche.'
      : 'Aucune commande pour le moment.';

  return (
    <Modal open={open} onDismiss={close} size="lg" className="gap-3 rounded-xl">
      <Dialog.Title className="text-lg font-semibold text-slate-900">
        Liste des commandes
      </Dialog.Title>
      <Dialog.Description className="text-sm text-slate-600">
        Ventes de cette caisse et commandes des autres canaux.
      </Dialog.Description>
      <input
        type="search"
        autoFocus
        placeholder="Référence ou client"
        aria-label="Référence ou client"
        aria-busy={loading}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm"
      />
      <div className="min-h-0 flex-1 overflow-y-auto">
        {orders.length === 0 ? (
          <p className="py-6 text-center text-sm text-slate-500">{empty}</p>
        ) : (
          <ul className="flex flex-col divide-y divide-slate-100" aria-label="Commandes">
            {orders.map((order) => {
              const shop = shopOf(order.shopId);
              const badges = [
                sourceBadge(order.source),
                syncBadge(order.syncStatus),
                paymentBadge(order.billingStatus),
              ].filter((b): b is string => b !== null);
              const details = [
                orderWhen(order.createdAt),
                order.customerName ?? 'Client de passage',
                ...(props.shops.length > 1 && shop ? [shop.name] : []),
              ].join(' · ');
              const currency = (shop?.currencyName ?? order.currency ?? '').trim();
              const money = (amount: number) => formatMoney(amount, currency);
              const isOpen = unfolded === order.id;
              return (
                <li key={order.id} data-order={order.reference} className="py-2">
                  <button
                    type="button"
                    aria-expanded={isOpen}
                    onClick={() => setUnfolded(isOpen ? null : order.id)}
                    className="flex w-full items-start justify-between gap-3 text-left"
                  >
                    <span className="flex flex-col gap-0.5">
                      <span className="flex flex-wrap items-center gap-1.5">
                        <span className="font-medium text-slate-900">{order.reference}</span>
                        {badges.map((b) => (
                          <span
                            key={b}
                            className="rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-700"
                          >
                            {b}
                          </span>
                        ))}
                      </span>
                      <span className="text-xs text-slate-500">{details}</span>
                    </span>
                    <span className="font-medium text-slate-900">{money(order.amount)}</span>
                  </button>
                  {isOpen && (
                    <div className="mt-2 flex flex-col gap-1 rounded-lg bg-slate-50 p-3 text-sm">
                      {order.lines.length === 0 ? (
                        <p className="text-slate-500">
                          Détail des articles indisponible pour cette commande.
                        </p>
                      ) : (
                        order.lines.map((line, i) => (
                          <p key={i} className="flex justify-between">
                            <span>{`${line.quantity} × ${line.title || 'Produit'}`}</span>
                            <span>{money(line.price * line.quantity)}</span>
                          </p>
                        ))
                      )}
                      {order.discountTotal !== 0 && (
                        <p className="flex justify-between">
                          <span>Remises</span>
                          <span>{`-${money(order.discountTotal)}`}</span>
                        </p>
                      )}
                      {order.taxTotal !== 0 && (
                        <p className="flex justify-between">
                          <span>Taxes</span>
                          <span>{money(order.taxTotal)}</span>
                        </p>
                      )}
                      {order.payments.map((p, i) => (
                        <p key={i} className="flex justify-between text-slate-600">
                          <span>{p.label}</span>
                          <span>{money(p.amount)}</span>
                        </p>
                      ))}
                      {order.note && <p className="text-slate-600 italic">{order.note}</p>}
                      {order.syncError && (
                        <p role="status" className="text-red-700">
                          {order.syncError}
                        </p>
                      )}
                      <div className="flex justify-end gap-2">
                        {order.canResend && (
                          <button
                            type="button"
                            onClick={() => void resend(order)}
                            disabled={resending === order.id}
                            aria-busy={resending === order.id}
                            className="rounded-lg border border-slate-300 px-3 py-1.5"
                          >
                            Renvoyer
                          </button>
                        )}
                        {order.lines.length > 0 && (
                          <button
                            type="button"
                            onClick={() => void reprint(order)}
                            disabled={printing === order.id}
                            aria-busy={printing === order.id}
                            className="rounded-lg bg-orange-500 px-3 py-1.5 text-white"
                          >
                            Réimprimer le reçu
                          </button>
                        )}
                      </div>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <div className="flex justify-end">
        <button
          type="button"
          onClick={close}
          className="rounded-lg border border-slate-300 px-4 py-2 text-sm"
        >
          Fermer
        </button>
      </div>
    </Modal>
  );
}
