import * as Dialog from '@radix-ui/react-dialog';
import { Button, Modal, Switch } from '../../lib/ui';
import { toHundredths } from '../../lib/amounts';
import type { PosReporter } from '../usageEvents';
import type { CartTotals, Shop, TreasuryAccount } from '../types';
import { formatMoney } from '../money';
import type { PaymentEntry } from './payment';
import { PaymentAccounts } from './PaymentAccounts';
import { PaymentAmount } from './PaymentAmount';
import { PaymentLines } from './PaymentLines';
import { usePaymentDraft } from './usePaymentDraft';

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

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, shop, totals, recording } = props;
  const money = (amount: number) => formatMoney(amount, shop.currencyName);
  const pay = usePaymentDraft(props);
  const { figures } = pay;

  return (
    <Modal open={open} onDismiss={pay.close} aria-describedby={undefined}>
      <Dialog.Title className="text-lg font-semibold text-slate-900">
        Montant payé par le client
      </Dialog.Title>
      <div className="text-2xl font-bold text-slate-900">{money(totals.total)}</div>

      <PaymentAccounts
        eligible={pay.eligible}
        shown={pay.shown}
        search={pay.search}
        onSearch={pay.setSearch}
        accountId={pay.accountId}
        onChoose={pay.choose}
        disabled={recording}
      />
      <PaymentAmount
        text={pay.amountText}
        onText={pay.setAmountText}
        parsed={figures.parsed}
        due={money(figures.due)}
        onEnter={() => void pay.press()}
      />
      <PaymentLines
        payments={pay.payments}
        money={money}
        onRemove={pay.remove}
        disabled={recording}
      />

      {toHundredths(figures.change) > 0 && (
        <p className="text-base font-semibold text-emerald-700">
          Monnaie à rendre: <span data-testid="change">{money(figures.change)}</span>
        </p>
      )}

      {figures.offersSplit && (
        <Switch
          label="Continuer avec un autre moyen de paiement"
          hint="Sinon, la vente sera enregistrée comme partiellement payée."
          checked={pay.split}
          disabled={recording}
          onChange={pay.setSplit}
        />
      )}
      <Switch
        label="Imprimer le reçu"
        hint="Ouvre le dialogue d'impression après la vente."
        checked={props.printReceipt}
        disabled={recording}
        onChange={props.onPrintReceiptChange}
      />

      <div className="flex flex-wrap justify-end gap-2">
        <Button onClick={pay.close} disabled={recording}>
          Fermer
        </Button>
        <Button
          variant="primary"
          onClick={() => void pay.press()}
          disabled={figures.disabled}
          busy={recording}
        >
          {figures.finishes ? 'Terminer' : 'Ajouter un paiement'}
        </Button>
      </div>
    </Modal>
  );
}
