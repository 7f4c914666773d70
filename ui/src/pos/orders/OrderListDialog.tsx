import { useState } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { useQueryClient } from '@tanstack/react-query';
import { Modal } from '../../lib/ui';
import { invalidateTables, type LocalDatabase } from '../../data';
import { errorText } from '../../lib/bridge';
import type { ReceiptData } from '../checkout/receipt';
import type { Shop } from '../types';
import { reprintReceipt } from './display';
import { OrderRow } from './OrderRow';
import { resendOrder, type OrderSummary } from './listOrders';
import { useOrderHistory } from './useOrderHistory';
import { reportPrint } from '../../printing/printMessages';

export const HISTORY_NOT_LOADED = "Impossible de charger l'historique.";
export { RECEIPT_NOT_PRINTED } from '../../printing/printMessages';
export const NOT_RESENT = 'Impossible de renvoyer la commande.';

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
  // What the search field holds when the dialog opens (a sale shown from the shift report).
  initialSearch?: string;
}

export function OrderListDialog(props: OrderListDialogProps) {
  const { open, db, companyId, showMessage } = props;
  const [search, setSearch] = useState('');
  const [unfolded, setUnfolded] = useState<string | null>(null);
  const [printing, setPrinting] = useState<string | null>(null);
  const [resending, setResending] = useState<string | null>(null);
  const queryClient = useQueryClient();
  const [openedWith, setOpenedWith] = useState(false);
  if (openedWith !== open) {
    setOpenedWith(open);
    if (open && props.initialSearch) setSearch(props.initialSearch);
  }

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
            {orders.map((order) => (
              <OrderRow
                key={order.id}
                order={order}
                shop={shopOf(order.shopId)}
                manyShops={props.shops.length > 1}
                open={unfolded === order.id}
                onToggle={() => setUnfolded(unfolded === order.id ? null : order.id)}
                printing={printing === order.id}
                resending={resending === order.id}
                onReprint={() => void reprint(order)}
                onResend={() => void resend(order)}
              />
            ))}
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
