import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attachProbe, launchApp, waitFor, type BridgeAnswer, type RunningApp } from '../harness';

// The host's printing calls in the running application, each against a stand-in printer: a
// TCP sink, a pseudo-terminal, a PDF file in place of the print dialog.
describe('printing from the host', () => {
  let app: RunningApp;
  let call: (name: string, args?: object) => Promise<BridgeAnswer>;
  let dir: string;
  const bytes = Array.from({ length: 3000 }, (_, i) => i % 256);

  beforeAll(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'orbeka-e2e-print-'));
    app = await launchApp({
      env: {
        ORBEKA_PRINT_TO_PDF: path.join(dir, 'receipt.pdf'),
        // The test build lists these beside the system's ports; the second never exists.
        ORBEKA_TEST_SERIAL_PORTS: [path.join(dir, 'ttyPRINTER'), path.join(dir, 'nothing')].join(
          ':',
        ),
      },
    });
    call = await attachProbe(app.page);
  });
  afterAll(async () => {
    await app?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it('prints the HTML receipt through its own page into the PDF', async () => {
    const html =
      '<!doctype html><html><head><meta charset="utf-8"></head><body>' +
      '<h1>Ma boutique</h1><p>Reçu #POS_E2E_7</p></body></html>';
    expect(await call('print_html', { html })).toEqual({ ok: true, payload: { printed: true } });
    const text = execFileSync('pdftotext', [path.join(dir, 'receipt.pdf'), '-'], {
      encoding: 'utf8',
    });
    expect(text).toContain('#POS_E2E_7');
    // The UI, on its page, kept working.
    expect(await app.page.evaluate(() => document.querySelector('#root') !== null)).toBe(true);
  });

  it('sends raw bytes to a network printer', async () => {
    const received: Buffer[] = [];
    const closed = new Promise<void>((resolve) => {
      const server = net.createServer((socket) => {
        socket.on('data', (d) => received.push(d));
        socket.on('end', () => server.close(() => resolve()));
      });
      server.listen(0, '127.0.0.1', async () => {
        const { port } = server.address() as net.AddressInfo;
        expect(await call('escpos_print_tcp', { host: 'localhost', port, data: bytes })).toEqual({
          ok: true,
          payload: null,
        });
      });
    });
    await closed;
    expect([...Buffer.concat(received)]).toEqual(bytes);
  });

  it('writes to a serial port', async () => {
    const port = path.join(dir, 'ttyPRINTER');
    const out = path.join(dir, 'serial.bin');
    // The pseudo-terminal stands for the printer's port; what reaches it lands in the file.
    const socat: ChildProcess = spawn(
      'socat',
      [`pty,raw,echo=0,link=${port}`, `OPEN:${out},creat,trunc`],
      {
        stdio: 'ignore',
      },
    );
    try {
      await waitFor(() => existsSync(port), 5_000, 'the pseudo-terminal');
      expect(await call('serial_print', { port, data: bytes })).toEqual({
        ok: true,
        payload: null,
      });
      await waitFor(
        () => existsSync(out) && statSync(out).size >= bytes.length,
        5_000,
        'the bytes',
      );
      expect([...readFileSync(out)]).toEqual(bytes);
    } finally {
      socat.kill();
    }
    const missing = await call('serial_print', { port: path.join(dir, 'nothing'), data: [1] });
    expect(missing.ok).toBe(false);
    expect(String(missing.payload)).toMatch(/^Ouverture du port série impossible: /);
  });

  it('writes to no device the port list does not give', async () => {
    const unlisted = path.join(dir, 'ttyOTHER');
    const out = path.join(dir, 'other.bin');
    const socat: ChildProcess = spawn(
      'socat',
      [`pty,raw,echo=0,link=${unlisted}`, `OPEN:${out},creat,trunc`],
      { stdio: 'ignore' },
    );
    try {
      await waitFor(() => existsSync(unlisted), 5_000, 'the pseudo-terminal');
      for (const port of [unlisted, '/dev/tty', '/dev/null']) {
        expect(await call('serial_print', { port, data: [27, 64] })).toEqual({
          ok: false,
          payload:
            'Port série introuvable. Vérifiez que l’imprimante est branchée, puis choisissez ' +
            'son port dans les réglages de l’imprimante.',
        });
      }
      expect(existsSync(out) ? statSync(out).size : 0).toBe(0);
    } finally {
      socat.kill();
    }
  });

  it('lists serial ports and spooler destinations as arrays', async () => {
    const ports = await call('serial_list_ports');
    expect(ports.ok).toBe(true);
    expect(Array.isArray(ports.payload)).toBe(true);
    const printers = await call('list_system_printers');
    expect(printers.ok).toBe(true);
    expect(Array.isArray(printers.payload)).toBe(true);
  });
});
