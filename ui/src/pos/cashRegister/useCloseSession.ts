import { useEffect, useState } from 'react';
import { failureText, type AdminRequest } from '../../lib/adminRequest';
import { closeSession, fetchDenominations, fetchReasons } from './cashRegisterApi';
import {
  closePayload,
  closingDifference,
  closingReason,
  readCountedAmount,
  readCounts,
  type CashSession,
  type CountTexts,
  type Denomination,
  type DifferenceReason,
  type Fetched,
} from './cashRules';

export interface CloseSessionInput {
  onClose(): void;
  admin: AdminRequest;
  session: CashSession;
  currencyCode: string | null;
  showMessage(text: string): void;
  onClosed(): void;
}

// One closing of the drawer: the count, then a reason when the count is far from what was
// expected. Mounted for one opening, so it starts at the count step with everything empty.
export function useCloseSession({
  onClose,
  admin,
  session,
  currencyCode,
  showMessage,
  onClosed,
}: CloseSessionInput) {
  const [step, setStep] = useState<'count' | 'reason'>('count');
  // null while the platform's list is on its way.
  const [denominations, setDenominations] = useState<Fetched<Denomination> | null>(null);
  // Until the list arrives there is nothing to choose from, as when it is empty.
  const [reasons, setReasons] = useState<Fetched<DifferenceReason>>({
    available: true,
    items: [],
  });
  const [counts, setCounts] = useState<CountTexts>({});
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState('');
  const [typedReason, setTypedReason] = useState('');
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    void fetchReasons(admin).then((list) => {
      if (current) setReasons(list);
    });
    void fetchDenominations(admin, currencyCode).then((list) => {
      if (current) setDenominations(list);
    });
    return () => {
      current = false;
    };
  }, [admin, currencyCode]);

  const loading = denominations === null;
  const denominationList = denominations?.available ? denominations.items : [];
  const byDenomination = denominationList.length > 0;
  const reading = readCounts(denominationList, counts, currencyCode);
  const amount = readCountedAmount(amountText);
  const counted = byDenomination ? reading.total : amount.ok ? amount.value : 0;
  const entered = byDenomination ? reading.details.length > 0 : amountText.trim() !== '';
  const invalid = byDenomination ? Object.keys(reading.errors).length > 0 : !amount.ok;
  const expected = session.balanceExpected;
  const difference = closingDifference(counted, expected, currencyCode);
  const goesToReason = step === 'count' && difference.significant;
  const given = closingReason(reasons, reason, typedReason, notes);

  async function submit() {
    setBusy(true);
    try {
      const { requiresApproval } = await closeSession(
        admin,
        session.id,
        closePayload(
          counted,
          byDenomination ? reading.details : null,
          difference.significant ? given.reason : null,
          difference.significant ? given.notes : notes,
        ),
      );
      onClose();
      onClosed();
      showMessage(
        requiresApproval
          ? "Clôture enregistrée — écart en attente d'approbation."
          : 'Session de caisse clôturée.',
      );
    } catch (e) {
      showMessage(failureText(e, 'Impossible de clôturer la session de caisse.'));
    } finally {
      setBusy(false);
    }
  }

  const mainDisabled =
    loading ||
    busy ||
    !entered ||
    invalid ||
    (step === 'reason' && difference.significant && !given.reason);

  return {
    step,
    back: () => (step === 'reason' ? setStep('count') : onClose()),
    main: () => (goesToReason ? setStep('reason') : void submit()),
    goesToReason,
    mainDisabled,
    busy,
    loading,
    denominations,
    denominationList,
    byDenomination,
    counts,
    setCount: (id: string, text: string) => setCounts((c) => ({ ...c, [id]: text })),
    reading,
    amountText,
    setAmountText,
    amount,
    entered,
    invalid,
    expected,
    difference,
    reasons,
    reason,
    setReason,
    typedReason,
    setTypedReason,
    notes,
    setNotes,
  };
}

export type CloseSessionState = ReturnType<typeof useCloseSession>;
