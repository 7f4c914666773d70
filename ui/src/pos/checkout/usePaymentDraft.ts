import { useEffect, useMemo, useRef, useState } from 'react';
import { amountFieldText, toHundredths } from '../../lib/amounts';
import type { TreasuryAccount } from '../types';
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
import type { PaymentDialogProps } from './PaymentDialog';

// The payments being taken in one opening of the dialog, and what a press does with them.
export function usePaymentDraft(props: PaymentDialogProps) {
  const { open, companyId, shopId, totals, recording, storage, report, itemCount } = props;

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

  return {
    eligible,
    shown: searchAccounts(eligible, search),
    search,
    setSearch,
    accountId,
    choose,
    payments,
    remove,
    amountText,
    setAmountText,
    split,
    setSplit,
    figures,
    press,
    close,
  };
}
