import { describe, expect, it } from 'vitest';
import type { HostArgs } from '../lib/bridge';
import { createBridgeTwin, type TwinHandler } from '../lib/testing/bridgeTwin';
import { createPrintDispatcher, type HostInvoke } from './dispatch';
import { buildEscPosReceipt } from './escpos';
import { DEFAULT_PRINTER_SETTINGS } from './settings';
import { readEscPos } from './testing/escposReader';
import { sampleReceipt } from './testing/receipts';
import type { PrinterSettings } from './types';
import type { UsbDeviceLike, UsbLike } from './webUsb';

function setup(
  stored: Partial<PrinterSettings> = {},
  handlers: Record<string, TwinHandler> = {},
  usb: UsbLike | null = null,
) {
  const twin = createBridgeTwin({
    print_html: () => ({ printed: true }),
    escpos_print_tcp: () => null,
    escpos_print_cups: () => null,
    bluetooth_print: () => null,
    serial_print: () => null,
    usb_print: () => null,
    ...handlers,
  });
  const pauses: number[] = [];
  const { dispatchPrint, pendingPrinters } = createPrintDispatcher({
    invoke: ((name: string, args: HostArgs) => twin.invoke(name, args)) as HostInvoke,
    loadSettings: () => ({ ...DEFAULT_PRINTER_SETTINGS, ...stored }),
    usb: () => usb,
    pause: async (ms) => {
      pauses.push(ms);
    },
  });
  return { twin, dispatchPrint, pendingPrinters, pauses };
}

const receipt = sampleReceipt();

describe('dispatchPrint', () => {
  it('hands the HTML receipt to the host print dialog by default', async () => {
    const { twin, dispatchPrint } = setup();
    await expect(dispatchPrint(receipt)).resolves.toEqual({ transport: 'classic' });
    expect(twin.calls.map((c) => c.name)).toEqual(['print_html']);
    expect(twin.calls[0].args.html).toContain('<title>#POS_A1_42</title>');
  });

  it.each([
    [32, 'width: 48mm'],
    [48, 'width: 72mm'],
  ] as const)('sizes the HTML page for a %i-character paper', async (width, rule) => {
    const { twin, dispatchPrint } = setup({ width });
    await dispatchPrint(receipt);
    expect(twin.calls[0].args.html).toContain(rule);
  });

  it('never opens the drawer for a duplicate', async () => {
    const { twin, dispatchPrint } = setup({
      transport: 'network',
      host: '10.0.0.9',
      width: 48,
      openDrawer: true,
    });
    await dispatchPrint({ ...receipt, duplicate: true });
    await dispatchPrint(receipt);
    const drawerKicks = twin.calls.map((c) => readEscPos(c.args.data as number[]).drawerKicks);
    expect(drawerKicks).toEqual([0, 1]);
  });

  it('reports a dismissed print dialog as cancelled', async () => {
    const { dispatchPrint } = setup({}, { print_html: () => ({ printed: false }) });
    await expect(dispatchPrint(receipt)).resolves.toEqual({
      transport: 'classic',
      cancelled: true,
    });
  });

  it.each<[string, Partial<PrinterSettings>, string, Record<string, unknown>]>([
    [
      'network',
      { transport: 'network', host: '10.0.0.9', port: 9101 },
      'escpos_print_tcp',
      { host: '10.0.0.9', port: 9101 },
    ],
    ['system (default printer)', { transport: 'system' }, 'escpos_print_cups', { printer: null }],
    [
      'system (named printer)',
      { transport: 'system', systemPrinter: 'Caisse 1' },
      'escpos_print_cups',
      { printer: 'Caisse 1' },
    ],
    [
      'bluetooth',
      { transport: 'bluetooth', bluetoothId: 'AA:BB' },
      'bluetooth_print',
      { deviceId: 'AA:BB' },
    ],
    [
      'serial',
      { transport: 'serial', serialPort: '/dev/ttyUSB0' },
      'serial_print',
      { port: '/dev/ttyUSB0' },
    ],
    [
      'usb',
      { transport: 'usb', usbId: '1-1:04b8:0202' },
      'usb_print',
      { deviceId: '1-1:04b8:0202' },
    ],
  ])('sends the ESC/POS bytes over %s', async (_, settings, command, args) => {
    const { twin, dispatchPrint } = setup({ ...settings, width: 42, openDrawer: true });
    await expect(dispatchPrint(receipt)).resolves.toEqual({ transport: settings.transport });
    const bytes = Array.from(buildEscPosReceipt(receipt, { width: 42, openDrawer: true }));
    expect(twin.calls).toEqual([{ name: command, args: { ...args, data: bytes } }]);
  });

  it.each<[Partial<PrinterSettings>, string]>([
    [{ transport: 'network', host: '' }, "Adresse de l'imprimante réseau manquante."],
    [{ transport: 'bluetooth', bluetoothId: '' }, 'Aucune imprimante Bluetooth sélectionnée.'],
    [{ transport: 'serial', serialPort: '' }, 'Aucun port série sélectionné.'],
    [{ transport: 'usb', usbId: '' }, 'Aucune imprimante USB sélectionnée.'],
    [{ transport: 'fax' as never }, "Transport d'impression non pris en charge."],
  ])('refuses %j before sending anything', async (settings, message) => {
    const { twin, dispatchPrint } = setup(settings);
    await expect(dispatchPrint(receipt)).rejects.toThrow(new Error(message));
    expect(twin.calls).toEqual([]);
  });

  it('lays the override over the stored settings, unnormalised', async () => {
    const { twin, dispatchPrint } = setup({ transport: 'network', host: 'stored', port: 9100 });
    await dispatchPrint(receipt, { host: ' typed ', width: 32 });
    expect(twin.calls[0].args).toMatchObject({ host: ' typed ', port: 9100 });
  });

  it("passes on the host's failure sentence as it is", async () => {
    const { dispatchPrint } = setup(
      { transport: 'network', host: '10.0.0.9' },
      {
        escpos_print_tcp: () => {
          throw 'Connexion imprimante impossible: Connection refused';
        },
      },
    );
    await expect(dispatchPrint(receipt)).rejects.toBe(
      'Connexion imprimante impossible: Connection refused',
    );
  });
});

describe('print queue', () => {
  function gatedHost() {
    const started: string[] = [];
    const gates: { release(): void; fail(e: string): void }[] = [];
    const handler: TwinHandler = (args) =>
      new Promise((resolve, reject) => {
        started.push(`${String(args.host)}:${(args.data as number[]).length}`);
        gates.push({ release: () => resolve(null), fail: reject });
      });
    return { started, gates, handler };
  }
  const flush = () => new Promise((r) => setTimeout(r, 0));

  it('runs prints to one printer one after the other, even after a failure', async () => {
    const host = gatedHost();
    const { dispatchPrint, pendingPrinters } = setup(
      { transport: 'network', host: 'a' },
      { escpos_print_tcp: host.handler },
    );
    const first = dispatchPrint(receipt);
    const second = dispatchPrint(sampleReceipt({ note: 'deuxième' }));
    await flush();
    expect(host.started).toHaveLength(1);
    host.gates[0].fail('Envoi de l’impression impossible');
    await expect(first).rejects.toBe('Envoi de l’impression impossible');
    await flush();
    expect(host.started).toHaveLength(2);
    host.gates[1].release();
    await expect(second).resolves.toEqual({ transport: 'network' });
    await flush();
    expect(pendingPrinters()).toBe(0);
  });

  it('runs prints to different printers side by side', async () => {
    const host = gatedHost();
    const { dispatchPrint } = setup({ transport: 'network' }, { escpos_print_tcp: host.handler });
    const a = dispatchPrint(receipt, { host: 'a' });
    const b = dispatchPrint(receipt, { host: 'b' });
    await flush();
    expect(host.started.map((s) => s.split(':')[0])).toEqual(['a', 'b']);
    host.gates.forEach((g) => g.release());
    await Promise.all([a, b]);
  });
});

describe('WebUSB, where the web view has it', () => {
  function fakeDevice(opts: { endpoints?: boolean; status?: string } = {}) {
    const log: string[] = [];
    const sizes: number[] = [];
    const device: UsbDeviceLike = {
      configuration: null,
      open: async () => void log.push('open'),
      close: async () => void log.push('close'),
      selectConfiguration: async (value) => {
        log.push(`configuration ${value}`);
        device.configuration = {
          interfaces: [
            {
              interfaceNumber: 0,
              alternates: [{ endpoints: [{ endpointNumber: 1, direction: 'in' }] }],
            },
            {
              interfaceNumber: 1,
              alternates: [
                {
                  alternateSetting: 2,
                  endpoints:
                    opts.endpoints === false ? [] : [{ endpointNumber: 3, direction: 'out' }],
                },
              ],
            },
          ],
        };
      },
      claimInterface: async (n) => void log.push(`claim ${n}`),
      selectAlternateInterface: async (n, alt) => void log.push(`alternate ${n} ${alt}`),
      releaseInterface: async (n) => void log.push(`release ${n}`),
      transferOut: async (endpoint, data) => {
        sizes.push(data.length);
        if (sizes.length === 1) log.push(`transfer to ${endpoint}`);
        return { status: opts.status ?? 'ok' };
      },
    };
    return { device, log, sizes };
  }

  const bigReceipt = sampleReceipt({
    lines: Array.from({ length: 150 }, (_, i) => ({
      title: `Article ${i}`,
      quantity: 1,
      unitPrice: 1,
      lineTotal: 1,
    })),
  });

  it('writes to the first out endpoint in 512-byte chunks and always lets go', async () => {
    const { device, log, sizes } = fakeDevice();
    const { dispatchPrint, pauses } = setup(
      { transport: 'usb' },
      {},
      { requestDevice: async () => device },
    );
    await expect(dispatchPrint(bigReceipt)).resolves.toEqual({ transport: 'usb' });
    const total = buildEscPosReceipt(bigReceipt).length;
    expect(sizes.reduce((a, b) => a + b)).toBe(total);
    expect(sizes.slice(0, -1).every((s) => s === 512)).toBe(true);
    expect(pauses).toEqual([...Array(Math.floor((sizes.length - 1) / 5)).fill(5), 150]);
    expect(log).toEqual([
      'open',
      'configuration 1',
      'claim 1',
      'alternate 1 2',
      'transfer to 3',
      'release 1',
      'close',
    ]);
  });

  it.each([
    [{ endpoints: false }, "Aucune sortie détectée sur l'imprimante USB.", ['close']],
    [{ status: 'stall' }, 'Transfert USB: stall', ['release 1', 'close']],
  ])('fails with %j and closes the device', async (opts, message, lastSteps) => {
    const { device, log } = fakeDevice(opts);
    const { dispatchPrint } = setup(
      { transport: 'usb' },
      {},
      { requestDevice: async () => device },
    );
    await expect(dispatchPrint(receipt)).rejects.toThrow(message);
    expect(log.slice(-lastSteps.length)).toEqual(lastSteps);
  });

  it.each([
    Object.assign(new Error('x'), { name: 'NotFoundError' }),
    new Error('No device selected.'),
  ])('resolves as cancelled when the chooser is dismissed (%s)', async (error) => {
    const { dispatchPrint } = setup(
      { transport: 'usb' },
      {},
      { requestDevice: () => Promise.reject(error) },
    );
    await expect(dispatchPrint(receipt)).resolves.toEqual({ transport: 'usb', cancelled: true });
  });
});
