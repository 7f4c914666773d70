import { formatMoney } from '../money';
import { Button } from '../../lib/ui';
import type { Shop } from '../types';
import { orderWhen, paymentBadge, sourceBadge, syncBadge } from './display';
import type { OrderSummary } from './listOrders';

export interface OrderRowProps {
  order: OrderSummary;
  shop: Shop | undefined;
  // The shop is named only when the company has several.
  manyShops: boolean;
  open: boolean;
  onToggle(): void;
  printing: boolean;
  resending: boolean;
  onReprint(): void;
  onResend(): void;
}

// One order of the history: its line, and unfolded, its details and actions.
export function OrderRow({
  order,
  shop,
  manyShops,
  open,
  onToggle,
  printing,
  resending,
  onReprint,
  onResend,
}: OrderRowProps) {
  const badges = [
    sourceBadge(order.source),
    syncBadge(order.syncStatus),
    paymentBadge(order.billingStatus),
  ].filter((b): b is string => b !== null);
  const details = [
    orderWhen(order.createdAt),
    order.customerName ?? 'Client de passage',
    ...(manyShops && shop ? [shop.name] : []),
  ].join(' · ');
  const currency = (shop?.currencyName ?? order.currency ?? '').trim();
  const money = (amount: number) => formatMoney(amount, currency);
  return (
    <li data-order={order.reference} className="py-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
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
      {open && (
        <div className="mt-2 flex flex-col gap-1 rounded-lg bg-slate-50 p-3 text-sm">
          {order.lines.length === 0 ? (
            <p className="text-slate-500">Détail des articles indisponible pour cette commande.</p>
          ) : (
            order.lines.map((line, i) => (
              <p key={i} className="flex justify-between gap-3">
                <span>{`${line.quantity} × ${line.title || 'Produit'}`}</span>
                <span className="shrink-0 whitespace-nowrap">
                  {money(line.price * line.quantity)}
                </span>
              </p>
            ))
          )}
          {order.discountTotal !== 0 && (
            <p className="flex justify-between gap-3">
              <span>Remises</span>
              <span className="shrink-0 whitespace-nowrap">{`-${money(order.discountTotal)}`}</span>
            </p>
          )}
          {order.taxTotal !== 0 && (
            <p className="flex justify-between gap-3">
              <span>Taxes</span>
              <span className="shrink-0 whitespace-nowrap">{money(order.taxTotal)}</span>
            </p>
          )}
          {order.payments.map((p, i) => (
            <p key={i} className="flex justify-between gap-3 text-slate-600">
              <span>{p.label}</span>
              <span className="shrink-0 whitespace-nowrap">{money(p.amount)}</span>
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
              <Button onClick={onResend} busy={resending}>
                Renvoyer
              </Button>
            )}
            {order.lines.length > 0 && (
              <Button variant="primary" onClick={onReprint} busy={printing}>
                Réimprimer le reçu
              </Button>
            )}
          </div>
        </div>
      )}
    </li>
  );
}
