import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AdminApiError, type AdminRequest, type AdminRequestOptions } from '../../lib/adminRequest';
import type { Shop, TreasuryAccount } from '../types';
import { CashRegisterBar } from './CashRegisterBar';

const shop = (id: string): Shop => ({
  id,
  companyId: 'cmp_1',
  name: id,
  currencyCode: 'xaf',
  currencyName: 'FCFA',
});
const accounts: TreasuryAccount[] = [
  {
    id: 'tra_1',
    companyId: 'cmp_1',
    shopId: 'shp_1',
    label: 'Caisse Akwa',
    type: 'cash',
    currencyCode: 'XAF',
  },
  {
    id: 'tra_2',
    companyId: 'cmp_1',
    shopId: 'shp_2',
    label: 'Caisse Bastos',
    type: 'cash',
    currencyCode: 'XAF',
  },
];
const denominations = [
  { id: 'd10000', value: 10000, type: 'banknote' },
  { id: 'd5000', value: 5000, type: 'banknote' },
  { id: 'd500b', value: 500, type: 'banknote' },
  { id: 'd500c', value: 500, type: 'coin' },
];

// A scripted platform: answers by method and path, records every call.
function platform(
  active: unknown[],
  answers: Record<string, (o: AdminRequestOptions) => unknown> = {},
) {
  const calls: { key: string; options: AdminRequestOptions }[] = [];
  const admin: AdminRequest = async (path, options = {}) => {
    const key = `${options.method ?? 'GET'} ${path}`;
    calls.push({ key, options });
    if (answers[key]) return answers[key](options);
    if (key === 'GET /cash-register-sessions/active') return { data: active };
    if (key === 'GET /cash-denominations') return { data: denominations };
    if (key === 'GET /cash-register-sessions/enums')
      return { difference_reasons: { none: 'Aucun écart', counting_error: 'Erreur de comptage' } };
    throw new Error(`unexpected ${key}`);
  };
  return {
    admin,
    calls,
    sent: (key: string) => calls.filter((c) => c.key === key).map((c) => c.options.body),
  };
}

function renderBar(
  admin: AdminRequest,
  {
    online = true,
    rights = ['cash_registers.view', 'cash_registers.open', 'cash_registers.close'],
    shopId = 'shp_1',
  } = {},
) {
  const showMessage = vi.fn();
  const props = {
    admin,
    online,
    can: (p: string) => rights.includes(p),
    shop: shop(shopId),
    treasuryAccounts: accounts,
    format: (n: number) => `${n} FCFA`,
    showMessage,
  };
  const view = render(<CashRegisterBar {...props} />);
  return { ...view, showMessage, props };
}

const bar = () => screen.getByTestId('cash-register-bar');
const session = (id: string, account: string, expected: number | null) => ({
  id,
  treasury_account: { id: account, label: account === 'tra_1' ? 'Caisse Akwa' : 'Caisse Bastos' },
  balance_expected: expected,
});

describe('CashRegisterBar', () => {
  it('opens a session with counts giving 27,000, sent as three details', async () => {
    const p = platform([], {
      'POST /cash-register-sessions': () => ({ session: session('crs_9', 'tra_1', 27000) }),
    });
    const { showMessage } = renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la caisse' }));
    await userEvent.type(await screen.findByLabelText('10000 FCFA (billet)'), '2');
    await userEvent.type(screen.getByLabelText('5000 FCFA (billet)'), '1');
    await userEvent.type(screen.getByLabelText('500 FCFA (billet)'), '4');
    expect(screen.getByTestId('cash-start-balance').textContent).toBe(
      'Fond de caisse : 27000 FCFA',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Ouvrir la session' }));

    await waitFor(() => expect(bar().textContent).toContain('Caisse ouverte · Caisse Akwa'));
    expect(p.sent('POST /cash-register-sessions')).toEqual([
      {
        treasury_account_id: 'tra_1',
        balance_start: 27000,
        cash_count_details: [
          { denomination_id: 'd10000', quantity: 2 },
          { denomination_id: 'd5000', quantity: 1 },
          { denomination_id: 'd500b', quantity: 4 },
        ],
      },
    ]);
    expect(p.calls.find((c) => c.key === 'GET /cash-denominations')?.options.query).toEqual({
      currency_code: 'XAF',
    });
    expect(showMessage).toHaveBeenCalledWith('Session de caisse ouverte.');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('refuses a count that is not whole rather than reading it as 0', async () => {
    const p = platform([]);
    renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la caisse' }));
    await userEvent.type(await screen.findByLabelText('500 FCFA (pièce)'), '1,5');
    expect(screen.getByText('Quantité invalide : saisissez un nombre entier.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Ouvrir la session' })).toHaveProperty(
      'disabled',
      true,
    );
  });

  it('keeps the dialog open and shows the platform’s message when opening fails', async () => {
    const p = platform([], {
      'POST /cash-register-sessions': () => {
        throw new AdminApiError(422, {
          message: 'Une session de caisse est déjà ouverte sur ce compte.',
        });
      },
    });
    const { showMessage } = renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la caisse' }));
    await userEvent.click(screen.getByRole('button', { name: 'Ouvrir la session' }));
    await waitFor(() =>
      expect(showMessage).toHaveBeenCalledWith(
        'Une session de caisse est déjà ouverte sur ce compte.',
      ),
    );
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    ['+50 closes directly', '100050', 'Clôturer', null, false, 'Session de caisse clôturée.'],
    [
      '−60 asks for a reason, which is sent',
      '99940',
      'Continuer',
      'counting_error',
      true,
      "Clôture enregistrée — écart en attente d'approbation.",
    ],
  ])('closes: %s', async (_, typed, button, reason, approval, message) => {
    const p = platform([session('crs_1', 'tra_1', 100000)], {
      'GET /cash-denominations': () => ({ data: [] }),
      'POST /cash-register-sessions/crs_1/close': () => ({ requires_approval: approval }),
    });
    const { showMessage } = renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Clôturer' }));
    await userEvent.type(await screen.findByLabelText('Montant compté'), typed);
    await userEvent.click(screen.getByRole('button', { name: button }));
    if (reason) {
      expect(screen.getByText('Un écart a été constaté — indiquez la raison.')).toBeTruthy();
      const close = screen.getByRole('button', { name: 'Clôturer' });
      expect(close).toHaveProperty('disabled', true);
      expect(screen.queryByRole('option', { name: 'Aucun écart' })).toBeNull();
      await userEvent.selectOptions(screen.getByLabelText("Raison de l'écart"), reason);
      await userEvent.click(close);
    }
    await waitFor(() => expect(showMessage).toHaveBeenCalledWith(message));
    expect(p.sent('POST /cash-register-sessions/crs_1/close')).toEqual([
      reason
        ? { balance_counted: Number(typed), difference_reason: reason }
        : { balance_counted: Number(typed) },
    ]);
    // The bar forgets the session and asks again.
    expect(p.calls.filter((c) => c.key === 'GET /cash-register-sessions/active')).toHaveLength(2);
  });

  it('asks for the float as one amount when the denominations cannot be fetched', async () => {
    const p = platform([], {
      'GET /cash-denominations': () => {
        throw new AdminApiError(503, null);
      },
      'POST /cash-register-sessions': () => ({ session: session('crs_9', 'tra_1', 25000) }),
    });
    renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la caisse' }));
    expect(
      await screen.findByText('Coupures indisponibles : saisissez le fond de caisse.'),
    ).toBeTruthy();
    expect(screen.queryByText(/Aucune coupure configurée/)).toBeNull();
    const open = screen.getByRole('button', { name: 'Ouvrir la session' });
    expect(open).toHaveProperty('disabled', true);
    await userEvent.type(screen.getByLabelText('Fond de caisse'), '25000');
    await userEvent.click(open);
    await waitFor(() => expect(bar().textContent).toContain('Caisse ouverte'));
    expect(p.sent('POST /cash-register-sessions')).toEqual([
      { treasury_account_id: 'tra_1', balance_start: 25000 },
    ]);
  });

  it('shows the opened session when the reply does not carry it', async () => {
    let opened = false;
    const p = platform([], {
      'GET /cash-register-sessions/active': () => ({
        data: opened ? [session('crs_9', 'tra_1', 0)] : [],
      }),
      'POST /cash-register-sessions': () => {
        opened = true;
        return {};
      },
    });
    const { showMessage } = renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la caisse' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Ouvrir la session' }));
    await waitFor(() => expect(bar().textContent).toContain('Caisse ouverte · Caisse Akwa'));
    expect(showMessage).toHaveBeenCalledWith('Session de caisse ouverte.');
  });

  it('closes a significant difference with a typed reason when the reasons cannot be fetched', async () => {
    const p = platform([session('crs_1', 'tra_1', 100000)], {
      'GET /cash-denominations': () => ({ data: [] }),
      'GET /cash-register-sessions/enums': () => {
        throw new AdminApiError(500, null);
      },
      'POST /cash-register-sessions/crs_1/close': () => ({ requires_approval: true }),
    });
    renderBar(p.admin);
    await userEvent.click(await screen.findByRole('button', { name: 'Clôturer' }));
    await userEvent.type(await screen.findByLabelText('Montant compté'), '99000');
    await userEvent.click(screen.getByRole('button', { name: 'Continuer' }));
    expect(
      screen.getByText('Raisons indisponibles : saisissez la raison de l’écart.'),
    ).toBeTruthy();
    const close = screen.getByRole('button', { name: 'Clôturer' });
    expect(close).toHaveProperty('disabled', true);
    await userEvent.type(screen.getByLabelText("Raison de l'écart"), 'Billet déchiré');
    await userEvent.click(close);
    await waitFor(() => expect(p.sent('POST /cash-register-sessions/crs_1/close')).toHaveLength(1));
    expect(p.sent('POST /cash-register-sessions/crs_1/close')).toEqual([
      { balance_counted: 99000, difference_reason: 'other', notes: 'Billet déchiré' },
    ]);
  });

  it('shows no close button to a cashier without the right', async () => {
    const p = platform([session('crs_1', 'tra_1', 0)]);
    renderBar(p.admin, { rights: ['cash_registers.view'] });
    await waitFor(() => expect(bar().textContent).toContain('Caisse ouverte'));
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('is grey and calls nothing offline, then checks again once back online', async () => {
    const p = platform([]);
    const { rerender, props } = renderBar(p.admin, { online: false });
    expect(bar().textContent).toBe('Gestion de caisse indisponible hors ligne.');
    expect(p.calls).toEqual([]);
    rerender(<CashRegisterBar {...props} online />);
    await waitFor(() => expect(bar().dataset.state).toBe('closed'));
    expect(p.calls).toHaveLength(1);
  });

  it('shows each shop only its own drawer’s session', async () => {
    // Newest first: the other shop's session heads the company-wide list.
    const p = platform([session('crs_2', 'tra_2', 0), session('crs_1', 'tra_1', 0)]);
    const first = renderBar(p.admin, { shopId: 'shp_1' });
    await waitFor(() => expect(bar().textContent).toContain('Caisse Akwa'));
    first.unmount();
    renderBar(platform([session('crs_1', 'tra_1', 0)]).admin, { shopId: 'shp_2' });
    await waitFor(() => expect(bar().dataset.state).toBe('closed'));
  });

  it('stays on "checking" when the fetch fails, and is absent without the view right', async () => {
    const failing: AdminRequest = async () => {
      throw new AdminApiError(500, null);
    };
    const { unmount } = renderBar(failing);
    await new Promise((r) => setTimeout(r, 10));
    expect(bar().textContent).toBe('Vérification de la caisse…');
    unmount();
    renderBar(failing, { rights: [] });
    expect(screen.queryByTestId('cash-register-bar')).toBeNull();
  });
});
