// Receipts through the real application and host to printer stand-ins on this machine:
// - the settings dialog's test ticket from the click on "Test" (the UI's dispatchPrint, the
//   bridge, escpos_print_tcp) to the last byte at a loopback TCP sink;
// - a 4 KB receipt built by the UI's builder, handed to escpos_print_tcp through the bridge,
//   until the sink has it all;
// - the same 4 KB through escpos_print_cups to a private CUPS queue, until the call returns and
//   until the queue's file holds it.
// Run alone (it starts its own simulator at the platform address the build was made for):
//   cd e2e && npx tsx ../bench/app/printing-transports.bench.ts
// Prints "name: value unit" lines; no thresholds are checked here.
import { performance } from 'node:perf_hooks';
import { openTill, signIn } from '../../e2e/driver';
import { attachProbe, launchApp, waitFor } from '../../e2e/harness';
import { FAKE_BROWSER_DIR } from '../../e2e/paths';
import { startCups, startTcpSink } from '../../e2e/printing-sinks';
import { buildEscPosReceipt } from '../../ui/src/printing/escpos';
import { sampleReceipt } from '../../ui/src/printing/testing/receipts';
import { startSimulator } from '../../e2e/simulator';

const figure = (name: string, value: number, unit: string) =>
  console.log(`${name}: ${value.toFixed(value < 10 ? 3 : 1)} ${unit}`);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A receipt of about 4 KB: the sample record with enough lines.
function fourKilobytes(): number[] {
  for (let lines = 1; ; lines++) {
    const receipt = sampleReceipt({
      lines: Array.from({ length: lines }, (_, i) => ({
        title: `Article ${i + 1}`,
        quantity: 1,
        unitPrice: 1000,
        lineTotal: 1000,
      })),
    });
    const bytes = buildEscPosReceipt(receipt, { width: 42 });
    if (bytes.length >= 4096) return Array.from(bytes);
  }
}

async function main() {
  const sim = await startSimulator(['--quiet']);
  const sink = await startTcpSink();
  const cups = await startCups();
  const queue = cups.addQueue('Bench');
  try {
    const app = await launchApp({
      env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`, ...cups.env },
    });
    try {
      await signIn(app);
      const invoke = await attachProbe(app.page);
      const data = fourKilobytes();
      figure('receipt_bytes', data.length, 'B');

      // The 4 KB receipt through escpos_print_tcp.
      const tcp: number[] = [];
      for (let i = 0; i < 30; i++) {
        const before = sink.jobs.length;
        const start = performance.now();
        const answer = await invoke('escpos_print_tcp', {
          host: '127.0.0.1',
          port: sink.port,
          data,
        });
        if (!answer.ok) throw new Error(`escpos_print_tcp: ${String(answer.payload)}`);
        await waitFor(() => sink.jobs.length > before, 10_000, 'the sink');
        tcp.push(performance.now() - start);
        if (sink.jobs.at(-1)!.length !== data.length) throw new Error('bytes lost on the way');
      }
      figure('tcp_4kb_bridge_to_sink_median', median(tcp), 'ms');

      // The same through the spooler.
      const call: number[] = [];
      const delivered: number[] = [];
      for (let i = 0; i < 10; i++) {
        const start = performance.now();
        const answer = await invoke('escpos_print_cups', {
          printer: queue,
          data,
        });
        if (!answer.ok) throw new Error(`escpos_print_cups: ${String(answer.payload)}`);
        call.push(performance.now() - start);
        await cups.waitIdle(queue);
        await waitFor(() => cups.output(queue).length === data.length, 10_000, 'the queue file');
        delivered.push(performance.now() - start);
      }
      figure('cups_4kb_call_median', median(call), 'ms');
      figure('cups_4kb_to_queue_file_median', median(delivered), 'ms');

      // The dialog's test ticket, from the click to the sink.
      await app.page.evaluate(
        (port) =>
          localStorage.setItem(
            'pos-printer-settings',
            JSON.stringify({ transport: 'network', host: '127.0.0.1', port }),
          ),
        sink.port,
      );
      await openTill(app);
      const open = await app.page.waitForSelector(
        `xpath/.//button[normalize-space(.)="Réglages de l'imprimante"]`,
        { timeout: 20_000 },
      );
      await open!.click();
      const test = await app.page.waitForSelector('xpath/.//button[normalize-space(.)="Test"]');
      const ticket: number[] = [];
      for (let i = 0; i < 20; i++) {
        const before = sink.jobs.length;
        await app.page.waitForFunction(
          () => !document.querySelector('[role="dialog"] button[disabled]'),
        );
        const start = performance.now();
        // A DOM click: the dialog's overlay holds the pointer's point in this web view.
        await test!.evaluate((b) => (b as HTMLElement).click());
        await waitFor(() => sink.jobs.length > before, 10_000, 'the test ticket');
        ticket.push(performance.now() - start);
      }
      figure('test_ticket_bytes', sink.jobs.at(-1)!.length, 'B');
      figure('test_ticket_click_to_sink_median', median(ticket), 'ms');
    } finally {
      await app.stop();
    }
  } finally {
    await sink.close();
    await cups.stop();
    await sim.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
