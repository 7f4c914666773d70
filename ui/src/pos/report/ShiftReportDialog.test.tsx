import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { type HostArgs } from '../../lib/bridge';
import { setupSqlTwin } from '../../data/testing/setupSqlTwin';
import { createSale } from '../checkout/createSale';
import { payment, saleRequest } from '../checkout/testing';
import type { Shop } from '../types';
import { ShiftReportDialog, type ShiftReportDialogProps } from './ShiftReportDialog';

const { twin, db } = setupSqlTwin();

beforeEach(() => {
  localStorage.clear();
});

const shop: Shop = {
  id: 's1',
  companyId: 'c1',
  name: 'Boutique Akwa',
  currencyCode: 'XAF',
  currencyName: 'FCFA',
};
const NOW = new Date(2026, 11, 16, 18, 0).getTime();
const YESTERDAY = new Date(2026, 11, 15, 10, 0).getTime();
let n = 0;

async function sell(at: number, over = {}) {
  return createSale(db, saleRequest(over), {
    now: () => at,
    ulid: (t) => `U${t}-${n++}`,
    uuid: (t) => `V${t}-${String(n++).padStart(4, '0')}`,
    deviceCode: 'K7QX',
  });
}

function show(over: Partial<ShiftReportDialogProps> = {}) {
  const props: ShiftReportDialogProps = {
    open: true,
    onClose: vi.fn(),
    db,
    companyId: 'c1',
    shop,
    deviceCode: 'K7QX',
    companyName: 'Maison Ndolo',
    cashControl: false,
    sessionOpenedAt: null,
    closedSession: null,
    onOpenInHistory: vi.fn(),
    now: () => NOW,
    ...over,
  };
  render(
    <QueryClientProvider client={new QueryClient()}>
      <ShiftReportDialog {...props} />
    </QueryClientProvider>,
  );
  return props;
}

const reportText = async () => {
  const card = await screen.findByTestId('shift-report');
  await waitFor(() => expect(card.textContent).toContain('RAPPORT'));
  return card.textContent ?? '';
};

describe('ShiftReportDialog', () => {
  it('shows today’s figures and which sales have not reached the platform', async () => {
    await sell(YESTERDAY);
    await sell(NOW - 3_600_000, {
      payments: [payment({ amount: 10000, amountReceived: 15000, changeAmount: 5000 })],
    });
    const props = show();
    const text = await reportText();
    expect(text).toContain('RAPPORT X');
    expect(text).toMatch(/Nombre de ventes\s*1/);
    expect(text).toContain('10\u202f000 FCFA');
    expect(text).toContain('Caisse (1)');
    expect(text).toContain('5\u202f000 FCFA');
    expect(text).toContain('En attente d’envoi (1) :');

    await userEvent.click(
      screen.getByRole('button', { name: 'Ouvrir #POS_K7QX_2 dans l’historique' }),
    );
    expect(props.onOpenInHistory).toHaveBeenCalledWith('#POS_K7QX_2');
  });

  it('reads an earlier day as a closing report', async () => {
    await sell(YESTERDAY);
    show();
    await reportText();
    await userEvent.type(screen.getByLabelText('Autre jour'), '2026-12-15');
    await waitFor(() =>
      expect(screen.getByTestId('shift-report').textContent).toContain('RAPPORT Z'),
    );
    expect(screen.getByTestId('shift-report').textContent).toContain('#POS_K7QX_1');
  });

  it('opens on a session just closed', async () => {
    await sell(NOW - 7_200_000);
    await sell(NOW - 60_000);
    show({
      cashControl: true,
      closedSession: { openedAt: new Date(NOW - 3_600_000).toISOString(), closedAt: NOW - 1000 },
    });
    const text = await reportText();
    expect(text).toContain('RAPPORT Z');
    expect(text).toMatch(/Nombre de ventes\s*1/);
    expect(
      screen.getByRole('button', { name: 'Session clôturée' }).getAttribute('aria-pressed'),
    ).toBe('true');
  });

  it('prints through the print dialog and exports through the host’s save dialog', async () => {
    await sell(NOW - 60_000);
    const printed: HostArgs[] = [];
    const saved: HostArgs[] = [];
    twin.bridge.handle('print_html', (args) => {
      printed.push(args);
      return { printed: true };
    });
    twin.bridge.handle('save_file', (args) => {
      saved.push(args);
      return { saved: true };
    });
    show();
    await reportText();

    await userEvent.click(screen.getByRole('button', { name: 'Imprimer' }));
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0].html).toContain('<title>RAPPORT X K7QX</title>');
    expect(printed[0].html).toContain('10 000 FCFA');

    await userEvent.click(screen.getByRole('button', { name: 'Exporter (CSV)' }));
    expect((await screen.findByRole('status')).textContent).toContain('Rapport exporté.');
    expect(saved[0].suggestedName).toBe('rapport-caisse-K7QX-2026-12-16.csv');
    expect(String(saved[0].content).split('\r\n').slice(1, 3)).toEqual([
      expect.stringMatching(/^Vente;#POS_K7QX_1;.*;10000;0;0;10000;;;;;En attente d’envoi$/),
      expect.stringMatching(/^Paiement;#POS_K7QX_1;.*;Caisse;10000;10000;0;$/),
    ]);
  });

  it('says so when the export fails, and nothing when it is cancelled', async () => {
    await sell(NOW - 60_000);
    let answer: () => unknown = () => {
      throw 'Impossible d’enregistrer le fichier.';
    };
    twin.bridge.handle('save_file', () => answer());
    show();
    await reportText();
    const exportButton = screen.getByRole('button', { name: 'Exporter (CSV)' });
    await userEvent.click(exportButton);
    expect((await screen.findByRole('status')).textContent).toContain(
      'Impossible d’exporter le rapport.',
    );
    answer = () => ({ saved: false });
    await userEvent.click(exportButton);
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
    expect(within(screen.getByRole('dialog')).queryByText('Rapport exporté.')).toBeNull();
  });
});
