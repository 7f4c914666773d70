import { describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Cart } from '../types';
import { CartOpenButton, CartPanel } from './CartPanel';
import { computeTotals } from './totals';
import { cartOf, line } from './testing/items';
import { reference } from './testing/reference';

const NNBSP = '\u202f';

// The panel with its cart kept in state, as the till holds it.
function Panel({
  initial,
  checkoutDisabled = false,
  onCheckout = () => {},
}: {
  initial: Cart;
  checkoutDisabled?: boolean;
  onCheckout?: () => void;
}) {
  const [cart, setCart] = useState(initial);
  const ref = reference();
  return (
    <CartPanel
      cart={cart}
      totals={computeTotals(cart, ref)}
      reference={ref}
      currencyName="FCFA"
      onChangeQuantity={() => {}}
      onDiscountIds={(discountIds) => setCart((c) => ({ ...c, discountIds }))}
      onTaxIds={(taxIds) => setCart((c) => ({ ...c, taxIds }))}
      onSaveDraft={() => {}}
      onCheckout={onCheckout}
      checkoutDisabled={checkoutDisabled}
      open={false}
      onClose={() => {}}
    />
  );
}

const totalsText = () =>
  Array.from(document.querySelector('dl')!.children).map((cell) => cell.textContent);
const encaisser = () => screen.getByRole('button', { name: 'Encaisser' }) as HTMLButtonElement;

describe('CartPanel', () => {
  it('shows the lines with their amounts and buttons, and only the totals that are not zero', () => {
    const cart = cartOf(
      line(1, { id: 'v1', title: 'Café moulu', price: 1500 }),
      line(3, { id: 'v2', title: 'Thé vert', productTitle: 'thé vert', price: 2500 }),
    );
    render(<Panel initial={cart} />);
    const rows = within(screen.getByRole('list', { name: 'Lignes du panier' })).getAllByRole(
      'listitem',
    );
    expect(rows.map((r) => r.textContent)).toEqual([
      `CMCafé moulu1${NNBSP}500 FCFA1`,
      `TVThé vert7${NNBSP}500 FCFA3`,
    ]);
    expect(within(rows[0]).getByRole('button', { name: 'Supprimer Café moulu' })).toBeTruthy();
    expect(within(rows[1]).getByRole('button', { name: 'Diminuer Thé vert' })).toBeTruthy();
    expect(within(rows[1]).getByRole('button', { name: 'Augmenter Thé vert' })).toBeTruthy();
    expect(totalsText()).toEqual(['Sous-total', `9${NNBSP}000 FCFA`, 'Total', `9${NNBSP}000 FCFA`]);
    expect(encaisser().disabled).toBe(false);
  });

  it('shows booked professionals and hides an image that fails', () => {
    const booked = {
      ...line(1, { id: 'v1::svc::abcd1234', title: 'Coupe', imageSrc: 'asset://x.png' }),
      professionals: [
        { userId: 'u1', label: 'Awa', startDatetime: '2026-12-15T14:30' },
        { userId: 'u2', label: 'Koffi', startDatetime: null },
      ],
    };
    render(<Panel initial={cartOf(booked)} />);
    expect(screen.getByText('Awa · 15/12 14:30, Koffi')).toBeTruthy();
    fireEvent.error(document.querySelector('img')!);
    expect(document.querySelector('img')).toBeNull();
  });

  it('picks one discount and several taxes, and shows them in the totals', async () => {
    const user = userEvent.setup();
    render(<Panel initial={cartOf(line(1, { price: 10000 }))} />);

    await user.click(screen.getByRole('button', { name: 'Ajouter une remise' }));
    let dialog = screen.getByRole('dialog', { name: 'Remises' });
    // The discount of another shop is not offered.
    expect(within(dialog).queryByText('Cocody seulement')).toBeNull();
    await user.type(within(dialog).getByRole('searchbox'), 'fid');
    expect(within(dialog).getAllByRole('checkbox')).toHaveLength(1);
    await user.clear(within(dialog).getByRole('searchbox'));
    await user.type(within(dialog).getByRole('searchbox'), 'introuvable');
    expect(within(dialog).getByText('Aucune remise disponible pour cette boutique.')).toBeTruthy();
    await user.clear(within(dialog).getByRole('searchbox'));
    await user.click(within(dialog).getByRole('checkbox', { name: /Fidélité/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /Bon/ }));
    expect(
      within(dialog)
        .getAllByRole('checkbox')
        .map((c) => (c as HTMLInputElement).checked),
    ).toEqual([false, true]);
    await user.type(within(dialog).getByRole('searchbox'), 'x');
    await user.click(within(dialog).getByRole('button', { name: 'Terminer' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Modifier — Remises' }));
    dialog = screen.getByRole('dialog', { name: 'Remises' });
    expect((within(dialog).getByRole('searchbox') as HTMLInputElement).value).toBe('');
    await user.click(within(dialog).getByRole('button', { name: 'Terminer' }));

    await user.click(screen.getByRole('button', { name: 'Ajouter une taxe' }));
    dialog = screen.getByRole('dialog', { name: 'Taxes' });
    await user.click(within(dialog).getByRole('checkbox', { name: /TVA/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /AIRSI/ }));
    await user.click(within(dialog).getByRole('button', { name: 'Terminer' }));

    // 10000 − 500 = 9500; TVA 1828.75 − AIRSI 475 = 1353.75.
    expect(totalsText()).toEqual([
      'Sous-total',
      `10${NNBSP}000 FCFA`,
      'Remises',
      '-500 FCFA',
      'Taxes',
      `1${NNBSP}353,75 FCFA`,
      'Total',
      `10${NNBSP}853,75 FCFA`,
    ]);
    expect(screen.getByText('5% · Retenue')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Retirer Bon' }));
    await user.click(screen.getByRole('button', { name: 'Retirer AIRSI' }));
    expect(screen.getByRole('button', { name: 'Ajouter une remise' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Modifier — Taxes' })).toBeTruthy();
    expect(totalsText()).toContain(`11${NNBSP}925 FCFA`);
  }, 30_000);

  it.each([
    ['an empty cart', cartOf(), false],
    ['a shop that is not loaded', { ...cartOf(line(1)), shopId: 'gone' }, false],
    ['a till that refuses', cartOf(line(1)), true],
  ])('refuses checkout with %s', (_name, cart, checkoutDisabled) => {
    const onCheckout = vi.fn();
    render(<Panel initial={cart} checkoutDisabled={checkoutDisabled} onCheckout={onCheckout} />);
    expect(encaisser().disabled).toBe(true);
  });

  it('shows the empty text and no draft button without lines', () => {
    render(<Panel initial={cartOf()} />);
    expect(screen.getByText('Votre panier est vide. Ajoutez un produit.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Enregistrer comme brouillon' })).toBeNull();
  });
});

describe('CartOpenButton', () => {
  it('counts units and is disabled while the cart is empty', () => {
    const cart = cartOf(line(2, { id: 'a', price: 100 }), line(1, { id: 'b', price: 50 }));
    const ref = reference();
    const { rerender } = render(
      <CartOpenButton
        cart={cart}
        totals={computeTotals(cart, ref)}
        currencyName="FCFA"
        onOpen={() => {}}
      />,
    );
    const button = screen.getByRole('button', {
      name: /Voir le panier \(3\)/,
    }) as HTMLButtonElement;
    expect(button.textContent).toBe('Voir le panier (3)250 FCFA');
    expect(button.disabled).toBe(false);
    rerender(
      <CartOpenButton
        cart={cartOf()}
        totals={computeTotals(cartOf(), ref)}
        currencyName="FCFA"
        onOpen={() => {}}
      />,
    );
    expect(
      (screen.getByRole('button', { name: /Voir le panier \(0\)/ }) as HTMLButtonElement).disabled,
    ).toBe(true);
  });
});
