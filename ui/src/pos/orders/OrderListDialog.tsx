import { useEffect, useRef, useState } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { Modal } from '../../lib/ui';
import type { LocalDatabase } from '../../data';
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
  // Changes whenever a sync completes: the list is read again.
  reloadToken: unknown;
  showMessage(text: string): void;
  print(receipt: ReceiptData): Promise<unknown>;
  // Asks for a sync at once after "Renvoyer".
  syncNow(): Promise<unknown>;
  companyName: string | null;
  cashier: string | null;
  showQrCode: boolean;
  // What the search field holds when the dialog opens (a sale shown from the shift report).
  initialSearch?: string;
}

export function OrderListDialog(props: OrderListDialogProps) {
  const { open, db, companyId, reloadToken } = props;
  const [search, setSearch] = useState('');
  const [orders, setOrders] = useState<OrderSummary[]>([]);
  // The request whose answer is shown: the list is loading until it is the current one.
  const [answered, setAnswered] = useState<string | null>(null);
  const [unfolded, setUnfolded] = useState<string | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);
  const [resending, setResending] = useState<string | null>(null);
  const [version, setVersion] = useState(0);
  const request = useRef(0);
  const { showMessage } = props;
  const [openedWith, setOpenedWith] = useState(false);
  if (openedWith !== open) {
    setOpenedWith(open);
    if (open && props.initialSearch) setSearch(props.initialSearch);
  }

  const key = JSON.stringify([companyId, search, String(reloadToken), version]);
  const loading = open && answered !== key;
  useEffect(() => {
    if (!open || !db) return;
    const mine = ++request.current;
    const timer = setTimeout(() => {
      listOrders(db, companyId, { search, limit: 100 }).then(
        (found) => {
          // An answer overtaken by a newer request is dropped.
          if (mine !== request.current) return;
          setOrders(found);
          setAnswered(key);
        },
        (e: unknown) => {
          if (mine !== request.current) return;
          console.error(`[pos] order history query failed: ${errorText(e)}`);
          setAnswered(key);
          showMessage(HISTORY_NOT_LOADED);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, db, companyId, search, key, showMessage]);

  const close = () => {
    request.current++;
    setSearch('');
    setUnfolded(null);
    setOrders([]);
    setAnswered(null);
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
      setVersion((v) => v + 1);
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
