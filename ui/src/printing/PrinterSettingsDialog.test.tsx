import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { HostArgs } from '../lib/bridge';
import { createBridgeTwin, type TwinHandler } from '../lib/testing/bridgeTwin';
import type { HostInvoke } from './dispatch';
import { PrinterSettingsDialog } from './PrinterSettingsDialog';
import { DEFAULT_PRINTER_SETTINGS, loadPrinterSettings, savePrinterSettings } from './settings';
import { buildTestReceipt } from './testReceipt';
import type { PrinterSettings, PrintOutcome } from './types';

const NOW = new Date(2026, 0, 5, 9, 3, 7).getTime();

function renderDialog(
  handlers: Record<string, TwinHandler> = {},
  dispatch: (r: unknown, o: Partial<PrinterSettings>) => Promise<PrintOutcome> = async () => ({
    transport: 'classic',
  }),
) {
  const twin = createBridgeTwin({ list_system_printers: () => [], ...handlers });
  const onClose = vi.fn();
  const dispatchSpy = vi.fn(dispatch);
  const props = {
    onClose,
    invoke: ((name: string, args: HostArgs) => twin.invoke(name, args)) as HostInvoke,
    dispatch: dispatchSpy,
    now: () => NOW,
  };
  const view = render(<PrinterSettingsDialog open {...props} />);
  return {
    twin,
    onClose,
    dispatch: dispatchSpy,
    reopen() {
      view.rerender(<PrinterSettingsDialog open={false} {...props} />);
      view.rerender(<PrinterSettingsDialog open {...props} />);
    },
  };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

describe('PrinterSettingsDialog', () => {
  it('starts from the stored settings and forgets unsaved changes', async () => {
    savePrinterSettings({ transport: 'network', host: '10.0.0.9', width: 42 });
    const { onClose, reopen } = renderDialog();
    expect(screen.getByRole('heading', { name: 'Imprimante des reçus' })).toBeTruthy();
    expect(button(/Imprimante réseau/).getAttribute('aria-pressed')).toBe('true');
    expect(button('80 mm · 42 caractères').getAttribute('aria-pressed')).toBe('true');
    const address = screen.getByLabelText('Adresse IP');
    await userEvent.clear(address);
    await userEvent.type(address, '10.0.0.77');
    await userEvent.click(button('Annuler'));
    expect(onClose).toHaveBeenCalled();
    expect(loadPrinterSettings().host).toBe('10.0.0.9');
    reopen();
    expect((screen.getByLabelText('Adresse IP') as HTMLInputElement).value).toBe('10.0.0.9');
  });

  it('saves the network printer, paper width and drawer', async () => {
    const { onClose, dispatch } = renderDialog();
    // The print dialog's page follows the paper too; only the drawer needs a ticket printer.
    expect(
      screen.getAllByRole('button', { name: /mm ·/ }).map((b) => b.getAttribute('aria-label')),
    ).toEqual(['58 mm · 32 caractères', '80 mm · 42 caractères', '80 mm · 48 caractères']);
    expect(screen.queryByRole('switch', { name: 'Ouvrir le tiroir-caisse' })).toBeNull();
    await userEvent.click(button(/Imprimante réseau/));
    await userEvent.type(screen.getByLabelText('Adresse IP'), ' 192.168.1.50 ');
    const port = screen.getByLabelText('Port');
    await userEvent.clear(port);
    await userEvent.type(port, '0');
    await userEvent.click(button('Test'));
    expect(dispatch.mock.calls[0][1]).toMatchObject({ port: 9100 });
    await userEvent.clear(port);
    await userEvent.type(port, '9101');
    await userEvent.click(button('80 mm · 48 caractères'));
    expect(button('80 mm · 48 caractères').getAttribute('aria-pressed')).toBe('true');
    await userEvent.click(screen.getByRole('switch', { name: 'Ouvrir le tiroir-caisse' }));
    await userEvent.click(button('Enregistrer'));
    expect(onClose).toHaveBeenCalled();
    expect(loadPrinterSettings()).toEqual({
      ...DEFAULT_PRINTER_SETTINGS,
      transport: 'network',
      host: '192.168.1.50',
      port: 9101,
      width: 48,
      openDrawer: true,
    });
  });

  it.each<[string, () => Promise<PrintOutcome>, string]>([
    ['sent', async () => ({ transport: 'network' }), 'Ticket de test envoyé.'],
    [
      'chooser dismissed',
      async () => ({ transport: 'usb', cancelled: true }),
      'Test annulé — aucune imprimante sélectionnée.',
    ],
    [
      'print dialog dismissed',
      async () => ({ transport: 'classic', cancelled: true }),
      'Impression annulée.',
    ],
    [
      'refused here',
      () => Promise.reject(new Error("Adresse de l'imprimante réseau manquante.")),
      "Adresse de l'imprimante réseau manquante.",
    ],
    [
      'refused by the host',
      () => Promise.reject('Connexion imprimante impossible: refused'),
      "Impossible d'imprimer le ticket de test.",
    ],
  ])('prints the test ticket with the unsaved choices (%s)', async (_, outcome, text) => {
    const { dispatch } = renderDialog({}, outcome);
    await userEvent.click(button(/Imprimante réseau/));
    await userEvent.type(screen.getByLabelText('Adresse IP'), ' 10.0.0.5');
    await userEvent.click(button('Test'));
    expect((await screen.findByRole('status')).textContent).toBe(text);
    const override = { ...DEFAULT_PRINTER_SETTINGS, transport: 'network', host: ' 10.0.0.5' };
    expect(dispatch).toHaveBeenCalledWith(
      buildTestReceipt({ transport: 'network' }, NOW),
      override,
    );
    expect(loadPrinterSettings().transport).toBe('classic');
  });

  it('lists the system printers once per opening and again on demand', async () => {
    savePrinterSettings({ transport: 'system', systemPrinter: 'Caisse 2' });
    let names = ['Caisse 1', 'Caisse 2'];
    const { twin } = renderDialog({ list_system_printers: () => names });
    const select = (await screen.findByRole('option', { name: 'Caisse 2' })).parentElement!;
    expect((select as HTMLSelectElement).value).toBe('Caisse 2');
    expect(screen.getByRole('option', { name: 'Imprimante par défaut' })).toBeTruthy();
    names = ['Caisse 3'];
    await userEvent.click(button('Actualiser'));
    await screen.findByRole('option', { name: 'Caisse 3' });
    expect(twin.calls.map((c) => c.name)).toEqual(['list_system_printers', 'list_system_printers']);
  });

  it.each<[string, TwinHandler, string]>([
    ['none found', () => [], 'Aucune imprimante Bluetooth détectée à proximité.'],
    [
      'a host failure',
      () => {
        throw 'Bluetooth indisponible: off';
      },
      'Recherche Bluetooth impossible.',
    ],
  ])('reports a Bluetooth search with %s', async (_, handler, text) => {
    savePrinterSettings({ transport: 'bluetooth' });
    renderDialog({ bluetooth_list_printers: handler });
    expect(screen.getByText('Aucune imprimante sélectionnée')).toBeTruthy();
    await userEvent.click(button('Rechercher'));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('chooses a Bluetooth printer', async () => {
    savePrinterSettings({ transport: 'bluetooth' });
    renderDialog({
      bluetooth_list_printers: () => [
        { id: 'AA', name: 'MTP-II' },
        { id: 'BB', name: 'PT-210' },
      ],
    });
    await userEvent.click(button('Rechercher'));
    await userEvent.click(await screen.findByRole('button', { name: 'PT-210' }));
    expect(screen.getByText('PT-210', { selector: 'strong' })).toBeTruthy();
    await userEvent.click(button('Enregistrer'));
    expect(loadPrinterSettings()).toMatchObject({ bluetoothId: 'BB', bluetoothName: 'PT-210' });
  });

  it('chooses a serial port and a USB printer from the host lists', async () => {
    savePrinterSettings({ transport: 'serial' });
    renderDialog({
      serial_list_ports: () => [{ name: '/dev/pts/7', description: 'socat' }],
      usb_list_printers: () => [{ id: '1-1.2:04b8:0202', name: 'TM-T20' }],
    });
    await userEvent.selectOptions(
      await screen.findByLabelText('Port série'),
      await screen.findByRole('option', { name: '/dev/pts/7 — socat' }),
    );
    await userEvent.click(button(/Imprimante USB/));
    await userEvent.selectOptions(
      await screen.findByLabelText('Imprimante USB'),
      await screen.findByRole('option', { name: 'TM-T20' }),
    );
    await userEvent.click(button('Enregistrer'));
    await waitFor(() =>
      expect(loadPrinterSettings()).toMatchObject({
        transport: 'usb',
        serialPort: '/dev/pts/7',
        serialName: 'socat',
        usbId: '1-1.2:04b8:0202',
        usbName: 'TM-T20',
      }),
    );
  });
});
