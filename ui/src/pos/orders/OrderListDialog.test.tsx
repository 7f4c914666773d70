import { describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { queryWrapper } from '../../data/testing/queryWrapper';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { createSale } from '../checkout/createSale';
import { payment, saleRequest } from '../checkout/testing';
import type { Shop } from '../types';
import { OrderListDialog, type OrderListDialogProps } from './OrderListDialog';

const { twin, db } = setupSqlTwin();

const shops: Shop[] = [
  { id: 's1', companyId: 'c1', name: 'Dakar', currencyCode: 'XOF', currencyName: 'FCFA' },
  { id: 's2', companyId: 'c1', name: 'Thiès', currencyCode: 'XOF', currencyName: 'FCFA' },
];

let n = 0;
const ids = {
  now: () => 1_700_000_000_000 + n * 1000,
  ulid: (t: number) => `U${t}-${n++}`,
  uuid: (t: number) => `V${t}-${String(n++).padStart(4, '0')}`,
  deviceCode: 'K7QX',
};

function show(over: Partial<OrderListDialogProps> = {}) {
  const props: OrderListDialogProps = {
    open: true,
    onClose: vi.fn(),
    db,
    companyId: 'c1',
    shops,
    showMessage: vi.fn(),
    print: vi.fn(async () => ({ transport: 'tcp' })),
    syncNow: vi.fn(async () => {}),
    companyName: 'Orbeka SARL',
    cashier: 'Moussa',
    showQrCode: false,
    ...over,
  };
  const view = render(<OrderListDialog {...props} />, { wrapper: queryWrapper() });
  return {
    props,
    rerender: (more: Partial<OrderListDialogProps>) =>
      view.rerender(<OrderListDialog {...props} {...more} />),
  };
}

const row = (reference: string) => screen.getByText(reference).closest('li') as HTMLElement;

describe('<OrderListDialog>', () => {
  it('lists the sales with their badges, searches, unfolds one at a time and reprints', async () => {
    await createSale(db, saleRequest({ payments: [payment({ amount: 4000 })] }), ids);
    await createSale(
      db,
      saleRequest({
        cart: {
          ...saleRequest().cart,
          customer: { id: 'cu', name: 'Awa', email: null, phone: null },
        },
      }),
      ids,
    );
    const { props } = show();
    expect(screen.getByText("Chargement de l'historique…")).toBeTruthy();

    const first = await screen.findByText('#POS_K7QX_1');
    const line = first.closest('li')!;
    expect(within(line).getByText('Caisse')).toBeTruthy();
    expect(within(line).getByText('À synchroniser')).toBeTruthy();
    expect(within(line).getByText('Partielle')).toBeTruthy();
    expect(within(row('#POS_K7QX_2')).getByText(/Awa · Dakar$/)).toBeTruthy();

    await userEvent.click(first);
    expect(within(line).getByText('2 × Café Grand')).toBeTruthy();
    await userEvent.click(screen.getByText('#POS_K7QX_2'));
    expect(within(line).queryByText('2 × Café Grand')).toBeNull();

    await userEvent.click(
      within(row('#POS_K7QX_2')).getByRole('button', { name: 'Réimprimer le reçu' }),
    );
    expect(props.print).toHaveBeenCalledWith(
      expect.objectContaining({
        reference: '#POS_K7QX_2',
        cashier: 'Moussa',
        shopName: 'Dakar',
        duplicate: true,
      }),
    );

    await userEvent.type(screen.getByLabelText('Référence ou client'), 'awa');
    await waitFor(() => expect(screen.queryByText('#POS_K7QX_1')).toBeNull());
    await userEvent.type(screen.getByLabelText('Référence ou client'), 'zzz');
    expect(await screen.findByText('Aucune commande ne correspond à la recherche.')).toBeTruthy();
  });

  it('says when there is nothing yet, and when the history cannot be read', async () => {
    const { props } = show();
    expect(await screen.findByText('Aucune commande pour le moment.')).toBeTruthy();
    await createSale(db, saleRequest(), ids);
    twin.db.exec('DROP TABLE order_products');
    // Opened again, it reads again.
    show({ showMessage: props.showMessage });
    await waitFor(() =>
      expect(props.showMessage).toHaveBeenCalledWith("Impossible de charger l'historique."),
    );
  });

  it('shows the platform’s reason for a rejected sale and sends it again', async () => {
    await createSale(db, saleRequest(), ids);
    twin.db.exec(
      "UPDATE _outbox SET status = 'failed', last_error = 'Boutique fermée.' WHERE entity = 'orders'",
    );
    twin.db.exec("UPDATE orders SET _sync_status = 'error'");
    const { props } = show();
    await userEvent.click(await screen.findByText('#POS_K7QX_1'));
    const line = row('#POS_K7QX_1');
    expect(within(line).getByText("Erreur d'envoi")).toBeTruthy();
    expect(within(line).getByText('Boutique fermée.')).toBeTruthy();
    await userEvent.click(within(line).getByRole('button', { name: 'Renvoyer' }));
    await waitFor(() =>
      expect(within(row('#POS_K7QX_1')).getByText('À synchroniser')).toBeTruthy(),
    );
    expect(props.syncNow).toHaveBeenCalled();
    expect(twin.db.prepare("SELECT status FROM _outbox WHERE entity = 'orders'").all()).toEqual([
      { status: 'pending' },
    ]);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ['a failure without a text', () => Promise.reject(''), "Impossible d'imprimer le reçu."],
    [
      'a host failure with its system detail',
      () => Promise.reject('Connexion imprimante impossible: Connection refused'),
      'Connexion imprimante impossible.',
    ],
    [
      'a dismissed print dialog',
      async () => ({ transport: 'classic', cancelled: true }),
      'Impression annulée.',
    ],
  ])('reports %s and keeps the dialog', async (_, print, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await createSale(db, saleRequest(), ids);
    const { props } = show({ print: vi.fn(print) });
    await userEvent.click(await screen.findByText('#POS_K7QX_1'));
    await userEvent.click(screen.getByRole('button', { name: 'Réimprimer le reçu' }));
    await waitFor(() => expect(props.showMessage).toHaveBeenCalledWith(shown));
    expect(props.onClose).not.toHaveBeenCalled();
  });
});
