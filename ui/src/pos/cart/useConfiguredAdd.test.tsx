import { describe, expect, it } from 'vitest';
import { useState } from 'react';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { AddSource, Cart, CatalogueItem, OptionGroup } from '../types';
import { CartPanel } from './CartPanel';
import { ProfessionalDialog } from './ProfessionalDialog';
import { computeTotals } from './totals';
import { needsProfessional, useConfiguredAdd } from './useConfiguredAdd';
import { cartOf, item } from './testing/items';
import { reference } from './testing/reference';

const NNBSP = '\u202f';

const size: OptionGroup = {
  id: 'size',
  name: 'Taille',
  required: true,
  minChoices: 1,
  maxChoices: 1,
  options: [
    { id: 'm', name: 'Moyen', priceAdjustment: 0 },
    { id: 'l', name: 'Grand', priceAdjustment: 300 },
  ],
};
const extras: OptionGroup = {
  id: 'extras',
  name: 'Suppléments',
  required: false,
  minChoices: 0,
  maxChoices: 2,
  options: [
    { id: 'sugar', name: 'Sucre', priceAdjustment: 50 },
    { id: 'milk', name: 'Lait', priceAdjustment: 150 },
    { id: 'ice', name: 'Glace', priceAdjustment: -20 },
  ],
};
const latte = item({
  id: 'v-latte',
  title: 'Latte',
  productTitle: 'Latte',
  price: 1500,
  menus: [size, extras],
});
const haircut = item({
  id: 'v-cut',
  title: 'Coupe',
  productType: 'services',
  service: {
    id: 'svc',
    durationMinutes: 45,
    bufferMinutes: 10,
    professionals: [
      { id: 'u1', name: 'Awa' },
      { id: 'u2', name: 'Koffi' },
    ],
  },
});
const lastOne = item({ id: 'v-last', title: 'Dernier', followStock: true, stockQuantity: 1 });

type Reported = [string, Record<string, unknown>];

// A till reduced to the cart, its panel and buttons standing for tiles and scans.
function Till({
  events,
  messages,
  variables = null,
  items = [latte, haircut, lastOne],
}: {
  events: Reported[];
  messages: string[];
  variables?: Record<string, unknown> | null;
  items?: CatalogueItem[];
}) {
  const [cart, setCart] = useState<Cart>(cartOf());
  const ref = reference();
  const { configuredAdd, changeLineQuantity, dialogs } = useConfiguredAdd({
    cart,
    setCart,
    allowNegativeStock: false,
    variables,
    report: (name, props) => events.push([name, props]),
    showMessage: (text) => messages.push(text),
    currencyName: 'FCFA',
  });
  const add = (row: CatalogueItem, source: AddSource) => () => configuredAdd(row, source);
  return (
    <>
      {items.map((row) => (
        <button key={row.id} type="button" onClick={add(row, 'search')}>
          {`tuile ${row.title}`}
        </button>
      ))}
      <button
        type="button"
        onClick={() => {
          // Two scans before the next render.
          configuredAdd(lastOne, 'barcode');
          configuredAdd(item({ id: 'v-plain', title: 'Pain' }), 'barcode');
          configuredAdd(item({ id: 'v-plain', title: 'Pain' }), 'barcode');
        }}
      >
        rafale
      </button>
      <CartPanel
        cart={cart}
        totals={computeTotals(cart, ref)}
        reference={ref}
        currencyName="FCFA"
        onChangeQuantity={changeLineQuantity}
        onDiscountIds={() => {}}
        onTaxIds={() => {}}
        onSaveDraft={() => {}}
        onCheckout={() => {}}
        checkoutDisabled={false}
        open={false}
        onClose={() => {}}
      />
      {dialogs}
    </>
  );
}

const lineTexts = () =>
  within(screen.getByRole('list', { name: 'Lignes du panier' }))
    .getAllByRole('listitem')
    .map((row) => row.textContent);

describe('configured add', () => {
  it('configures options in a dialog and merges the same choice made in another order', async () => {
    const user = userEvent.setup();
    const events: Reported[] = [];
    render(<Till events={events} messages={[]} />);

    await user.click(screen.getByRole('button', { name: 'tuile Latte' }));
    let dialog = screen.getByRole('dialog', { name: 'Latte' });
    expect(
      within(dialog).getByText('Composez le produit : choisissez les options de chaque groupe.'),
    ).toBeTruthy();
    expect(within(dialog).getByText('0/2 choix')).toBeTruthy();
    expect(within(dialog).getByText(`+300 FCFA`)).toBeTruthy();
    expect(within(dialog).getByText(`-20 FCFA`)).toBeTruthy();
    const confirm = () => within(dialog).getByRole('button', { name: /^Ajouter — / });
    expect((confirm() as HTMLButtonElement).disabled).toBe(true);

    await user.click(within(dialog).getByRole('radio', { name: /Moyen/ }));
    await user.click(within(dialog).getByRole('radio', { name: /Grand/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /Lait/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /Sucre/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /Glace/ }));
    expect(within(dialog).getByText('2/2 choix')).toBeTruthy();
    expect(
      (within(dialog).getByRole('checkbox', { name: /Glace/ }) as HTMLInputElement).checked,
    ).toBe(false);
    expect(confirm().textContent).toBe(`Ajouter — 2${NNBSP}000 FCFA`);
    await user.click(confirm());
    expect(screen.queryByRole('dialog')).toBeNull();

    // Reopened: no choice is left over; the same options in another order.
    await user.click(screen.getByRole('button', { name: 'tuile Latte' }));
    dialog = screen.getByRole('dialog', { name: 'Latte' });
    expect(within(dialog).getByText('0/2 choix')).toBeTruthy();
    await user.click(within(dialog).getByRole('checkbox', { name: /Sucre/ }));
    await user.click(within(dialog).getByRole('checkbox', { name: /Lait/ }));
    await user.click(within(dialog).getByRole('radio', { name: /Grand/ }));
    await user.click(confirm());

    expect(lineTexts()).toEqual([`LLatte: Grand; Lait & Sucre4${NNBSP}000 FCFA2`]);
    expect(events).toEqual([
      ['pos_cart_item_added', { product_id: 'p-v-latte', variant_id: 'v-latte', source: 'search' }],
      ['pos_cart_item_added', { product_id: 'p-v-latte', variant_id: 'v-latte', source: 'search' }],
    ]);
  }, 30_000);

  it('adds nothing when the option dialog is cancelled', async () => {
    const user = userEvent.setup();
    render(<Till events={[]} messages={[]} />);
    await user.click(screen.getByRole('button', { name: 'tuile Latte' }));
    await user.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('Votre panier est vide. Ajoutez un produit.')).toBeTruthy();
  });

  it('books a service with the professionals checked, in service order', async () => {
    const user = userEvent.setup();
    render(<Till events={[]} messages={[]} />);
    await user.click(screen.getByRole('button', { name: 'tuile Coupe' }));
    const dialog = screen.getByRole('dialog', { name: 'Coupe' });
    expect(
      within(dialog).getByText(
        "Choisissez le professionnel qui réalisera la prestation et l'heure de début. Durée : 45 min. Battement : 10 min.",
      ),
    ).toBeTruthy();
    const add = within(dialog).getByRole('button', {
      name: 'Ajouter au panier',
    }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    await user.click(within(dialog).getByRole('checkbox', { name: 'Koffi' }));
    await user.click(within(dialog).getByRole('checkbox', { name: 'Awa' }));
    const starts = within(dialog).getAllByLabelText('Début de la prestation') as HTMLInputElement[];
    await user.clear(starts[0]);
    await user.type(starts[0], '2026-12-15T09:15');
    await user.clear(starts[1]);
    await user.click(add);
    expect(lineTexts()).toEqual([`CMCoupeAwa · 15/12 09:15, Koffi1${NNBSP}000 FCFA1`]);

    // Booked twice: two lines, never merged.
    await user.click(screen.getByRole('button', { name: 'tuile Coupe' }));
    await user.click(screen.getByRole('checkbox', { name: 'Awa' }));
    await user.click(screen.getByRole('button', { name: 'Ajouter au panier' }));
    expect(lineTexts()).toHaveLength(2);
  }, 30_000);

  it('adds a service directly when the company waives the choice', async () => {
    const user = userEvent.setup();
    const variables = {
      order: { allow_automaticaly_assign_professional: true, allow_service_hours_overflow: true },
    };
    render(<Till events={[]} messages={[]} variables={variables} />);
    await user.click(screen.getByRole('button', { name: 'tuile Coupe' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lineTexts()).toEqual([`CMCoupe1${NNBSP}000 FCFA1`]);
  });

  it('builds quick scans on each other, refuses beyond stock and reports a cancelled sale', async () => {
    const user = userEvent.setup();
    const events: Reported[] = [];
    const messages: string[] = [];
    render(<Till events={events} messages={messages} />);
    await user.click(screen.getByRole('button', { name: 'rafale' }));
    expect(lineTexts()).toEqual([`CMPain2${NNBSP}000 FCFA2`, `CMDernier1${NNBSP}000 FCFA1`]);

    await user.click(screen.getByRole('button', { name: 'tuile Dernier' }));
    expect(messages).toEqual(['Quantité maximale en stock atteinte.']);
    await user.click(screen.getByRole('button', { name: 'Augmenter Dernier' }));
    expect(messages).toHaveLength(1);

    await user.click(screen.getByRole('button', { name: 'Diminuer Pain' }));
    await user.click(screen.getByRole('button', { name: 'Supprimer Pain' }));
    await user.click(screen.getByRole('button', { name: 'Supprimer Dernier' }));
    expect(screen.getByText('Votre panier est vide. Ajoutez un produit.')).toBeTruthy();
    expect(events.map(([name]) => name)).toEqual([
      'pos_cart_item_added',
      'pos_cart_item_added',
      'pos_cart_item_added',
      'pos_sale_cancelled',
    ]);
    expect(events[0][1]).toEqual({
      product_id: 'p-v-last',
      variant_id: 'v-last',
      source: 'barcode',
    });
  }, 30_000);
});

describe('professional dialog', () => {
  it('proposes the next quarter hour and keeps a time across uncheck and check', async () => {
    const user = userEvent.setup();
    const now = () => new Date(2026, 11, 15, 14, 31, 40);
    render(
      <ProfessionalDialog item={haircut} onConfirm={() => {}} onCancel={() => {}} now={now} />,
    );
    await user.click(screen.getByRole('checkbox', { name: 'Awa' }));
    const start = () => screen.getByLabelText('Début de la prestation') as HTMLInputElement;
    expect(start().value).toBe('2026-12-15T14:45');
    await user.clear(start());
    await user.type(start(), '2026-12-16T10:00');
    await user.click(screen.getByRole('checkbox', { name: 'Awa' }));
    expect(screen.queryByLabelText('Début de la prestation')).toBeNull();
    await user.click(screen.getByRole('checkbox', { name: 'Awa' }));
    expect(start().value).toBe('2026-12-16T10:00');
  });

  it('says when the service has no professional', () => {
    const lonely = item({
      productType: 'services',
      service: { id: 's', durationMinutes: null, bufferMinutes: null, professionals: [] },
    });
    render(<ProfessionalDialog item={lonely} onConfirm={() => {}} onCancel={() => {}} />);
    expect(screen.getByText('Aucun professionnel assigné à ce service.')).toBeTruthy();
    expect(
      screen.getByText(
        "Choisissez le professionnel qui réalisera la prestation et l'heure de début.",
      ),
    ).toBeTruthy();
  });

  it.each([
    ['a service with professionals', haircut, null, true],
    [
      'only one of the two settings',
      haircut,
      { order: { allow_service_hours_overflow: true } },
      true,
    ],
    [
      'both settings',
      haircut,
      {
        order: { allow_automaticaly_assign_professional: true, allow_service_hours_overflow: true },
      },
      false,
    ],
    ['not a service', { ...haircut, productType: 'products' }, null, false],
    [
      'no professional',
      { ...haircut, service: { ...haircut.service!, professionals: [] } },
      null,
      false,
    ],
  ])('routing: %s', (_name, row, variables, expected) => {
    expect(needsProfessional(row, variables)).toBe(expected);
  });
});
