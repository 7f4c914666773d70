import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import type { Shop, TreasuryAccount } from '../types';
import { PaymentDialog, type PaymentDialogProps } from './PaymentDialog';
import type { PaymentEntry } from './payment';
import { account } from './testing';

const shop: Shop = {
  id: 's1',
  companyId: 'c1',
  name: 'Dakar',
  currencyCode: 'XAF',
  currencyName: 'FCFA',
};
const accounts = [
  account({ id: 'cash', label: 'Caisse', type: 'cash' }),
  account({ id: 'card', label: 'Carte', type: 'card', shopId: 's1' }),
];
const totals = (total: number) => ({ subtotal: total, discountTotal: 0, taxTotal: 0, total });

function setup(over: Partial<PaymentDialogProps> = {}) {
  const onFinish = vi.fn<(p: PaymentEntry[]) => Promise<unknown>>(() => new Promise(() => {}));
  const report = vi.fn();
  const props: PaymentDialogProps = {
    open: true,
    onClose: vi.fn(),
    companyId: 'c1',
    shop,
    shopId: 's1',
    itemCount: 2,
    totals: totals(10000),
    treasuryAccounts: accounts,
    recording: false,
    printReceipt: true,
    onPrintReceiptChange: vi.fn(),
    onFinish,
    report,
    ...over,
  };
  const view = render(<PaymentDialog {...props} />);
  const rerender = (more: Partial<PaymentDialogProps>) =>
    view.rerender(<PaymentDialog {...props} {...more} />);
  return { props, onFinish, report, rerender };
}

const isDisabled = (e: HTMLElement) => (e as HTMLButtonElement).disabled;
const field = () => screen.getByLabelText('Montant reçu') as HTMLInputElement;
const primary = () => screen.getByRole('button', { name: /^(Terminer|Ajouter un paiement)$/ });
async function type(text: string) {
  await userEvent.clear(field());
  if (text) await userEvent.type(field(), text);
}

describe('<PaymentDialog>', () => {
  it('takes a cash payment with change, on the last account used', async () => {
    localStorage.setItem('lastUsedTreasuryAccount_c1', 'card');
    const { onFinish, report } = setup();
    expect(report).toHaveBeenCalledWith('pos_checkout_started', {
      cart_item_count: 2,
      cart_total: 10000,
    });
    expect(field().value).toBe('10000');
    expect(screen.getByRole('radio', { name: /Carte/ }).getAttribute('aria-checked')).toBe('true');

    await userEvent.click(screen.getByRole('radio', { name: /Caisse/ }));
    expect(report).toHaveBeenCalledWith('pos_payment_method_selected', {
      method: 'cash',
      treasury_account_id: 'cash',
    });
    await type('15000');
    expect(screen.getByTestId('change').textContent).toBe('5\u202f000 FCFA');
    await userEvent.click(primary());
    expect(onFinish).toHaveBeenCalledWith([
      expect.objectContaining({
        treasuryAccountId: 'cash',
        amount: 10000,
        amountReceived: 15000,
        changeAmount: 5000,
        printReceipt: true,
      }),
    ]);
    expect(localStorage.getItem('lastUsedTreasuryAccount_c1')).toBe('cash');
  });

  it('proposes a fractional FCFA total as shown and settles it with that figure', async () => {
    const { onFinish } = setup({ totals: totals(1191.3075) });
    expect(field().value).toBe('1191,31');
    expect(screen.getByText(/^reste 1.191,31 FCFA$/)).toBeTruthy();
    // A change below what can be shown is none.
    expect(screen.queryByTestId('change')).toBeNull();
    await type('1191');
    expect(screen.getByText('Continuer avec un autre moyen de paiement')).toBeTruthy();
    await type('1191,31');
    await userEvent.click(primary());
    expect(onFinish).toHaveBeenCalledWith([
      expect.objectContaining({ amount: 1191.3075, amountReceived: 1191.31 }),
    ]);
  });

  it('splits a payment, then a removed payment puts its amount back', async () => {
    const { onFinish } = setup();
    await type('4000');
    await userEvent.click(
      screen.getByRole('switch', { name: /Continuer avec un autre moyen de paiement/ }),
    );
    expect(primary().textContent).toBe('Ajouter un paiement');
    await userEvent.click(primary());
    expect(field().value).toBe('6000');
    expect(screen.getByText(/^reste 6.000 FCFA$/)).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Retirer le paiement Caisse' }));
    expect(field().value).toBe('10000');
    await type('4000');
    await userEvent.click(screen.getByRole('switch', { name: /Continuer/ }));
    await userEvent.click(primary());
    await userEvent.click(screen.getByRole('radio', { name: /Carte/ }));
    await userEvent.click(primary());
    expect(onFinish.mock.calls[0][0].map((p) => [p.treasuryAccountId, p.amount])).toEqual([
      ['cash', 4000],
      ['card', 6000],
    ]);
  });

  it('records once however fast "Terminer" is pressed twice', () => {
    const { onFinish } = setup();
    act(() => {
      primary().click();
      primary().click();
    });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(onFinish).toHaveBeenCalledTimes(1);
  });

  it('reads a decimal comma and refuses text that is not an amount', async () => {
    setup({
      shop: { ...shop, currencyCode: 'EUR', currencyName: '€' },
      totals: totals(19.849999999),
    });
    expect(field().value).toBe('19,85');
    await type('20,5');
    expect(screen.getByTestId('change').textContent).toBe('0,65 €');
    await type('20 euros');
    expect(screen.getByRole('alert').textContent).toMatch(/Montant invalide/);
    expect(isDisabled(primary())).toBe(true);
  });

  it('keeps its state through a reload of the same accounts, and its payments through any', async () => {
    const { rerender, report } = setup();
    await type('3000');
    rerender({ treasuryAccounts: accounts.map((a) => ({ ...a })) });
    expect(field().value).toBe('3000');

    // Before any payment, another total starts over.
    rerender({ totals: totals(12000) });
    expect(field().value).toBe('12000');

    await type('2000');
    await userEvent.click(screen.getByRole('switch', { name: /Continuer/ }));
    await userEvent.click(primary());
    const renamed: TreasuryAccount[] = [
      ...accounts,
      account({ id: 'om', label: 'Orange Money', type: 'mobile' }),
    ];
    rerender({ totals: totals(12000), treasuryAccounts: renamed });
    expect(field().value).toBe('10000');
    expect(screen.getByRole('button', { name: 'Retirer le paiement Caisse' })).toBeTruthy();
    expect(report.mock.calls.filter(([e]) => e === 'pos_checkout_started')).toHaveLength(1);
  });

  it('needs an amount for a zero total and says when no account fits', async () => {
    setup({ totals: totals(0) });
    expect(field().value).toBe('0');
    expect(isDisabled(primary())).toBe(true);
    await type('500');
    expect(isDisabled(primary())).toBe(false);
    await userEvent.type(screen.getByLabelText('Rechercher un moyen de paiement'), 'carte');
    expect(screen.getAllByRole('radio').map((r) => r.textContent)).toEqual(['💳Carte']);
    cleanupAndRender();
  });

  it('keeps "Fermer" and the buttons shut while the sale is recorded', () => {
    const { props } = setup({ recording: true });
    expect(isDisabled(screen.getByRole('button', { name: 'Fermer' }))).toBe(true);
    expect(isDisabled(primary())).toBe(true);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

function cleanupAndRender() {
  function NoAccounts() {
    const [open] = useState(true);
    return (
      <PaymentDialog
        open={open}
        onClose={() => {}}
        companyId="c1"
        shop={shop}
        shopId="s2"
        itemCount={1}
        totals={totals(10)}
        treasuryAccounts={[account({ shopId: 's1' })]}
        recording={false}
        printReceipt={false}
        onPrintReceiptChange={() => {}}
        onFinish={async () => {}}
        report={() => {}}
      />
    );
  }
  render(<NoAccounts />);
  expect(
    screen.getByText(
      'Aucun compte de trésorerie configuré pour cette boutique ou cette entreprise.',
    ),
  ).toBeTruthy();
}
