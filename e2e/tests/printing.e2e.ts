import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readEscPos } from '../../ui/src/printing/testing/escposReader';
import { signIn } from '../driver';
import { launchApp, waitFor, type RunningApp } from '../harness';
import { FAKE_BROWSER_DIR } from '../paths';
import { freshPlatform } from '../platform';
import {
  startCups,
  startSerialLine,
  startTcpSink,
  type CupsSpooler,
  type SerialLine,
  type TcpSink,
} from '../printing-sinks';

const SETTINGS_KEY = 'pos-printer-settings';
const QUEUE = 'Caisse_1';

// The lines every test ticket prints, whatever the transport.
const TICKET_LINES = [
  'Ma boutique',
  '#POS_ORDER_TEST',
  '1 x Article de demonstration',
  'Merci de votre achat',
];

async function clickText(app: RunningApp, tag: string, text: string) {
  const node = await app.page.waitForSelector(`xpath/.//${tag}[contains(., "${text}")]`, {
    timeout: 15_000,
  });
  await node!.click();
}

async function openPrinterSettings(app: RunningApp) {
  if (new URL(app.page.url()).pathname !== '/pos') await clickText(app, 'a', 'Point de vente');
  const button = await app.page.waitForSelector(
    `xpath/.//button[contains(., "Réglages de l'imprimante")]`,
    { timeout: 20_000 },
  );
  await button!.click();
  await app.page.waitForSelector('xpath/.//h2[contains(., "Imprimante des reçus")]');
}

async function typeInto(app: RunningApp, label: string, value: string) {
  const input = await app.page.waitForSelector(`xpath/.//label[contains(., "${label}")]//input`);
  await input!.click({ count: 3 });
  await app.page.keyboard.press('Backspace');
  await input!.type(value);
}

// Presses "Test" and returns the dialog's message line.
async function pressTest(app: RunningApp): Promise<string> {
  await app.page.evaluate(() =>
    document.querySelector('[role="dialog"] [role="status"]')?.remove(),
  );
  const test = await app.page.waitForSelector('xpath/.//button[normalize-space(.)="Test"]');
  await test!.click();
  const status = await app.page.waitForSelector('[role="dialog"] [role="status"]', {
    timeout: 30_000,
  });
  return (await status!.evaluate((n) => n.textContent)) ?? '';
}

async function closeDialog(app: RunningApp) {
  await clickText(app, 'button', 'Annuler');
  await app.page.waitForSelector('[role="dialog"]', { hidden: true });
}

function expectTestTicket(bytes: Buffer, transport: string) {
  const read = readEscPos(bytes);
  for (const line of TICKET_LINES) expect(read.text).toContain(line);
  expect(read.qrPayloads).toEqual([`test:${transport}`]);
  expect(read.cuts).toBe(1);
  expect(read.endsWithInitialise).toBe(true);
}

describe('printing from the settings dialog', () => {
  let app: RunningApp;
  let sink: TcpSink;
  let cups: CupsSpooler;
  let serial: SerialLine;
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'orbeka-print-e2e-'));
  const pdf = path.join(scratch, 'receipt.pdf');

  beforeAll(async () => {
    await freshPlatform('usr_1');
    [sink, cups, serial] = await Promise.all([startTcpSink(), startCups(), startSerialLine()]);
    cups.addQueue(QUEUE);
    app = await launchApp({
      env: {
        PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`,
        ...cups.env,
        ORBEKA_PRINT_TO_PDF: pdf,
        // The pseudo-terminal is no system port: the test build lists it beside them.
        ORBEKA_TEST_SERIAL_PORTS: serial.port,
      },
    });
    await signIn(app);
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    await Promise.all([sink?.close(), cups?.stop(), serial?.stop()]);
    rmSync(scratch, { recursive: true, force: true });
  });

  it('sends the test ticket to a network printer and keeps the choice once saved', async () => {
    await openPrinterSettings(app);
    await clickText(app, 'button', 'Imprimante réseau');
    await typeInto(app, 'Adresse IP', '127.0.0.1');
    await typeInto(app, 'Port', String(sink.port));
    await clickText(app, 'button', '42 caractères');
    expect(await pressTest(app)).toBe('Ticket de test envoyé.');
    await waitFor(() => sink.jobs.length === 1, 10_000, 'the ticket at the sink');
    expectTestTicket(sink.jobs[0], 'network');
    expect(readEscPos(sink.jobs[0]).text).toContain('-'.repeat(42));

    await clickText(app, 'button', 'Enregistrer');
    await app.page.waitForSelector('[role="dialog"]', { hidden: true });
    const stored = await app.page.evaluate((k) => localStorage.getItem(k), SETTINGS_KEY);
    expect(JSON.parse(stored!)).toMatchObject({
      transport: 'network',
      host: '127.0.0.1',
      port: sink.port,
      width: 42,
    });
  });

  it('sends the test ticket through a CUPS queue chosen from the list', async () => {
    await openPrinterSettings(app);
    await clickText(app, 'button', 'Imprimante ticket installée');
    const select = await app.page.waitForSelector(
      'xpath/.//label[contains(., "Imprimante")]//select',
    );
    await app.page.waitForSelector(`xpath/.//option[@value="${QUEUE}"]`);
    await select!.select(QUEUE);
    expect(await pressTest(app)).toBe('Ticket de test envoyé.');
    await cups.waitIdle(QUEUE);
    expectTestTicket(cups.output(QUEUE), 'system');
    await closeDialog(app);
  });

  it('writes the test ticket to the serial port stored in the settings', async () => {
    await app.page.evaluate(
      (k, port) =>
        localStorage.setItem(k, JSON.stringify({ transport: 'serial', serialPort: port })),
      SETTINGS_KEY,
      serial.port,
    );
    await openPrinterSettings(app);
    expect(await pressTest(app)).toBe('Ticket de test envoyé.');
    await waitFor(
      () =>
        serial
          .received()
          .subarray(-2)
          .equals(Buffer.from([0x1b, 0x40])),
      10_000,
      'the ticket on the line',
    );
    expectTestTicket(serial.received(), 'serial');
    await closeDialog(app);
  });

  it('prints the HTML receipt through the host print path (to a PDF here)', async () => {
    await openPrinterSettings(app);
    await clickText(app, 'button', 'Impression standard');
    expect(await pressTest(app)).toBe('Ticket de test envoyé.');
    await waitFor(() => existsSync(pdf) && statSync(pdf).size > 0, 20_000, 'the PDF');
    const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    expect(text).toContain('#POS_ORDER_TEST');
    expect(text).toContain('Merci pour votre achat');
    await closeDialog(app);
  });

  it('reports a network printer that refuses the connection', async () => {
    const closed = await startTcpSink();
    const port = closed.port;
    await closed.close();
    await openPrinterSettings(app);
    await clickText(app, 'button', 'Imprimante réseau');
    await typeInto(app, 'Adresse IP', '127.0.0.1');
    await typeInto(app, 'Port', String(port));
    expect(await pressTest(app)).toBe("Impossible d'imprimer le ticket de test.");
    await closeDialog(app);
  });
});
