import { useEffect, useMemo, useRef, useState } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { Modal } from '../../lib/ui';
import { amountFieldText, toHundredths } from '../../lib/amounts';
import type { PosReporter } from '../usageEvents';
import type { CartTotals, Shop, TreasuryAccount } from '../types';
import { formatMoney } from '../money';
import {
  accountsKey,
  amountDue,
  dialogFigures,
  eligibleAccounts,
  preselectedAccount,
  pressPrimary,
  rememberAccount,
  searchAccounts,
  type PaymentEntry,
} from './payment';

export interface PaymentDialogProps {
  open: boolean;
  onClose(): void;
  companyId: string;
  shop: Shop;
  // The cart's shop: accounts of another shop are not offered.
  shopId: string;
  itemCount: number;
  totals: CartTotals;
  treasuryAccounts: TreasuryAccount[];
  // The sale is being recorded: every button waits.
  recording: boolean;
  // The receipt switch; its owner keeps it from one sale to the next.
  printReceipt: boolean;
  onPrintReceiptChange(value: boolean): void;
  onFinish(payments: PaymentEntry[]): Promise<unknown>;
  report: PosReporter;
  storage?: Storage;
}

function accountIcon(type: string): string {
  const t = type.toLowerCase();
  if (t.includes('mobile')) return '📱';
  if (t.includes('card')) return '💳';
  if (t.includes('bank')) return '🏦';
  return '💵';
}

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, companyId, shop, shopId, totals, recording, storage } = props;
  const money = (amount: number) => formatMoney(amount, shop.currencyName);

  const eligible = useMemo(
    () => eligibleAccounts(props.treasuryAccounts, companyId, shopId),
    [props.treasuryAccounts, companyId, shopId],
  );
  const [search, setSearch] = useState('');
  const [accountId, setAccountId] = useState<string | null>(null);
  const [payments, setPayments] = useState<PaymentEntry[]>([]);
  const [amountText, setAmountText] = useState('');
  const [split, setSplit] = useState(false);
  // Set before the first await of a press: a second press in the same frame, before the busy
  // state has rendered, finds it taken.
  const pressing = useRef(false);
  // A held payment has rendered: the next press sees it.
  useEffect(() => {
    pressing.current = false;
  }, [payments]);

  // What the dialog resets on: the accounts by id and value and the total as shown, so that a
  // reload bringing the same rows (every sync does) leaves the dialog as it is.
  const resetKey = `${accountsKey(eligible)}|${toHundredths(totals.total)}`;
  const openedKey = useRef<string | null>(null);
  const { report, itemCount } = props;
  useEffect(() => {
    if (!open) {
      openedKey.current = null;
      return;
    }
    const opening = openedKey.current === null;
    if (!opening && (openedKey.current === resetKey || payments.length > 0)) return;
    openedKey.current = resetKey;
    if (opening) {
      report('pos_checkout_started', { cart_item_count: itemCount, cart_total: totals.total });
      setSearch('');
    }
    setPayments([]);
    setSplit(false);
    setAmountText(amountFieldText(totals.total));
    setAccountId(preselectedAccount(eligible, companyId, storage)?.id ?? null);
    // resetKey stands for eligible and the total; a payment taken meanwhile is read as it is.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, resetKey]);

  const account = eligible.find((a) => a.id === accountId) ?? null;
  const shown = searchAccounts(eligible, search);
  const figures = dialogFigures({
    total: totals.total,
    payments,
    amountText,
    split,
    accountChosen: account !== null,
  });

  const choose = (a: TreasuryAccount) => {
    setAccountId(a.id);
    report('pos_payment_method_selected', { method: a.type, treasury_account_id: a.id });
  };

  const remove = (index: number) => {
    const rest = payments.filter((_, i) => i !== index);
    setPayments(rest);
    setAmountText(amountFieldText(amountDue(totals.total, rest)));
  };

  const press = async () => {
    if (pressing.current || recording || figures.disabled || !account) return;
    const outcome = pressPrimary({
      account,
      total: totals.total,
      payments,
      received: figures.received ?? 0,
      split,
      printReceipt: props.printReceipt,
    });
    pressing.current = true;
    if (outcome.payments.length > payments.length) rememberAccount(companyId, account.id, storage);
    if (outcome.kind === 'hold') {
      setPayments(outcome.payments);
      setSplit(false);
      setAmountText(outcome.amountText);
      return;
    }
    try {
      await props.onFinish(outcome.payments);
    } finally {
      pressing.current = false;
    }
  };

  const close = () => {
    if (!recording && !pressing.current) props.onClose();
  };

  return (
    <Modal open={open} onDismiss={close} aria-describedby={undefined}>
      <Dialog.Title className="text-lg font-semibold text-slate-900">
        Montant payé par le client
      </Dialog.Title>
      <div className="text-2xl font-bold text-slate-900">{money(totals.total)}</div>

      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-medium text-slate-700">Moyen de paiement</h3>
        <input
          type="search"
          className="rounded-lg border border-slate-300 px-3 py-1.5 text-sm"
          placeholder="Rechercher un moyen de paiement"
          aria-label="Rechercher un moyen de paiement"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {eligible.length === 0 ? (
          <p className="text-sm text-red-700">
            Aucun compte de trésorerie configuré pour cette boutique ou cette entreprise.
          </p>
        ) : (
          <div role="radiogroup" aria-label="Moyen de paiement" className="grid grid-cols-2 gap-2">
            {shown.map((a) => (
              <button
                key={a.id}
                type="button"
                role="radio"
                aria-checked={a.id === accountId}
                disabled={recording}
                onClick={() => choose(a)}
                className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-left text-sm ${
                  a.id === accountId
                    ? 'border-orange-500 bg-orange-50 font-medium'
                    : 'border-slate-200 hover:bg-slate-50'
                }`}
              >
                <span aria-hidden>{accountIcon(a.type)}</span>
                {a.label}
              </button>
            ))}
          </div>
        )}
      </section>

      <section className="flex flex-col gap-1">
        <label htmlFor="payment-amount" className="text-sm font-medium text-slate-700">
          Montant reçu
        </label>
        <input
          id="payment-amount"
          inputMode="decimal"
          autoFocus
          className="rounded-lg border border-slate-300 px-3 py-2 text-lg"
          value={amountText}
          aria-invalid={!figures.parsed.ok}
          onChange={(e) => setAmountText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void press();
            }
          }}
          onFocus={(e) => e.target.select()}
        />
        {!figures.parsed.ok && (
          <p role="alert" className="text-sm text-red-700">
            {figures.parsed.message}
          </p>
        )}
        <p className="text-sm text-slate-600">{`reste ${money(figures.due)}`}</p>
      </section>

      {payments.length > 0 && (
        <ul aria-label="Paiements" className="flex flex-col gap-1">
          {payments.map((p, i) => (
            <li key={i} className="flex items-center justify-between text-sm">
              <span>{p.methodLabel}</span>
              <span className="flex items-center gap-2">
                {money(p.amount)}
                <button
                  type="button"
                  aria-label={`Retirer le paiement ${p.methodLabel}`}
                  disabled={recording}
                  onClick={() => remove(i)}
                  className="rounded px-1 text-slate-500 hover:text-red-700"
                >
                  ✕
                </button>
              </span>
            </li>
          ))}
        </ul>
      )}

      {toHundredths(figures.change) > 0 && (
        <p className="text-base font-semibold text-emerald-700">
          Monnaie à rendre: <span data-testid="change">{money(figures.change)}</span>
        </p>
      )}

      {figures.offersSplit && (
        <Switch
          label="Continuer avec un autre moyen de paiement"
          hint="Sinon, la vente sera enregistrée comme partiellement payée."
          checked={split}
          disabled={recording}
          onChange={setSplit}
        />
      )}
      <Switch
        label="Imprimer le reçu"
        hint="Ouvre le dialogue d'impression après la vente."
        checked={props.printReceipt}
        disabled={recording}
        onChange={props.onPrintReceiptChange}
      />

      <div className="flex justify-end gap-2">
        <button
          type="button"
          onClick={close}
          disabled={recording}
          className="rounded-lg border border-slate-300 px-4 py-2 text-sm disabled:opacity-50"
        >
          Fermer
        </button>
        <button
          type="button"
          onClick={() => void press()}
          disabled={figures.disabled || recording}
          aria-busy={recording}
          className="rounded-lg bg-orange-500 px-4 py-2 text-sm font-medium text-white hover:bg-orange-600 disabled:opacity-50"
        >
          {figures.finishes ? 'Terminer' : 'Ajouter un paiement'}
        </button>
      </div>
    </Modal>
  );
}

function Switch(props: {
  label: string;
  hint: string;
  checked: boolean;
  disabled: boolean;
  onChange(value: boolean): void;
}) {
  return (
    <label className="flex items-start gap-3 text-sm">
      <input
        type="checkbox"
        role="switch"
        className="mt-1"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span>
        <span className="font-medium text-slate-800">{props.label}</span>
        <span className="block text-slate-500">{props.hint}</span>
      </span>
    </label>
  );
}
