// The start of a till suite against a strict platform: the simulator reset with no fault and no
// operation recorded, the application started and signed in, its first sync done, a network
// receipt printer on loopback when asked for, and the till open on the first shop. Every suite
// of sales starts from there; what it does next is its own.
import { openTill, signIn, waitForBadge } from './driver';
import { launchApp, type RunningApp } from './harness';
import { FAKE_BROWSER_DIR } from './paths';
import { control } from './platform';
import { startTcpSink, type TcpSink } from './printing-sinks';

export interface TillStart {
  // The platform's user who signs in.
  user?: string;
  // More of the application's environment (the scripted browser is always first on PATH).
  env?: Record<string, string>;
  // A network printer answering on loopback, with these of the till's printer settings.
  printer?: { width: number; openDrawer?: boolean };
}

export interface TillSession {
  app: RunningApp;
  // The printer's sink, when one was asked for.
  sink: TcpSink;
  stop(): Promise<void>;
}

export async function startTill(options: TillStart = {}): Promise<TillSession> {
  await control('POST', 'reset');
  await control('DELETE', 'faults');
  await control('POST', 'apply-mode', { strict: true });
  await control('DELETE', 'operations');
  const sink = options.printer ? await startTcpSink() : null;
  let app: RunningApp | null = null;
  const stop = async () => {
    await control('DELETE', 'faults').catch(() => undefined);
    await control('POST', 'reset').catch(() => undefined);
    await app?.stop();
    await sink?.close();
  };
  try {
    app = await launchApp({
      env: { PATH: `${FAKE_BROWSER_DIR}:${process.env.PATH}`, ...options.env },
    });
    await signIn(app, options.user ?? 'usr_1');
    await waitForBadge(app, /^À jour/, 60_000);
    if (sink && options.printer) {
      await app.page.evaluate(
        (settings) => localStorage.setItem('pos-printer-settings', JSON.stringify(settings)),
        {
          transport: 'network',
          host: '127.0.0.1',
          port: sink.port,
          ...options.printer,
        },
      );
    }
    await openTill(app);
  } catch (e) {
    await stop();
    throw e;
  }
  // A suite without a printer never reads its sink.
  return { app, sink: sink as TcpSink, stop };
}
