import { beforeEach, describe, expect, it } from 'vitest';
import {
  DEFAULT_PRINTER_SETTINGS,
  PRINTER_SETTINGS_KEY,
  loadPrinterSettings,
  savePrinterSettings,
} from './settings';

describe('printer settings', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['no entry', null],
    ['invalid JSON', '{not json'],
    ['a JSON value that is not a record', '42'],
  ])('loads the defaults from %s', (_, stored) => {
    if (stored !== null) localStorage.setItem(PRINTER_SETTINGS_KEY, stored);
    expect(loadPrinterSettings()).toEqual(DEFAULT_PRINTER_SETTINGS);
  });

  it('normalises every field of a stored entry', () => {
    localStorage.setItem(
      PRINTER_SETTINGS_KEY,
      JSON.stringify({
        transport: 'fax',
        width: 80,
        host: '  10.0.0.9 ',
        port: 0,
        systemPrinter: ' Caisse 1 ',
        bluetoothId: ' AA:BB ',
        bluetoothName: 7,
        serialPort: ' /dev/ttyUSB0 ',
        usbId: 12,
        openDrawer: 'yes',
      }),
    );
    expect(loadPrinterSettings()).toEqual({
      ...DEFAULT_PRINTER_SETTINGS,
      host: '10.0.0.9',
      systemPrinter: 'Caisse 1',
      bluetoothId: ' AA:BB ',
      serialPort: '/dev/ttyUSB0',
      openDrawer: true,
    });
  });

  it.each([
    [32, 32],
    [42, 42],
    [48, 48],
    ['42', 32],
    [58, 32],
    [null, 32],
  ])('loads the paper width %j as %j', (width, expected) => {
    localStorage.setItem(PRINTER_SETTINGS_KEY, JSON.stringify({ transport: 'network', width }));
    expect(loadPrinterSettings().width).toBe(expected);
  });

  it.each([
    [9101, 9101],
    ['9102', 9102],
    [80.5, 80.5],
    [65536, 9100],
    [-1, 9100],
    ['abc', 9100],
    [null, 9100],
  ])('keeps port %j as %j', (port, expected) => {
    savePrinterSettings({ transport: 'network', port: port as number });
    expect(loadPrinterSettings().port).toBe(expected);
  });

  it('saves a normalised record that loads back as it was', () => {
    const settings = {
      ...DEFAULT_PRINTER_SETTINGS,
      transport: 'usb' as const,
      width: 42 as const,
      usbId: '1-1.2:04b8:0202',
      usbName: 'TM-T20',
      openDrawer: true,
    };
    savePrinterSettings({ ...settings, host: ' h ' });
    expect(JSON.parse(localStorage.getItem(PRINTER_SETTINGS_KEY)!).host).toBe('h');
    expect(loadPrinterSettings()).toEqual({ ...settings, host: 'h' });
  });
});
