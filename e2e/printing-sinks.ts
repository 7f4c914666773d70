// Stand-ins for receipt printers that end-to-end tests and benchmarks can read back: a TCP
// listener on loopback, a private CUPS scheduler whose queues write to files, and a serial line
// made of a pseudo-terminal pair.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { freePort, waitFor } from './harness';

export interface TcpSink {
  port: number;
  // The bytes of each closed connection, in the order they closed.
  jobs: Buffer[];
  close(): Promise<void>;
}

export function startTcpSink(): Promise<TcpSink> {
  const jobs: Buffer[] = [];
  const server = net.createServer((socket) => {
    const parts: Buffer[] = [];
    socket.on('data', (d) => parts.push(d));
    socket.on('close', () => jobs.push(Buffer.concat(parts)));
    socket.on('error', () => undefined);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        port: (server.address() as net.AddressInfo).port,
        jobs,
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

export interface CupsSpooler {
  // Environment for the application and the CUPS tools: the private scheduler's socket.
  env: Record<string, string>;
  addQueue(name: string): string;
  output(name: string): Buffer;
  waitIdle(name: string): Promise<void>;
  stop(): Promise<void>;
}

// Filters pass the bytes through untouched, so a queue's file holds what `lp -o raw` got.
const PASS_THROUGH_PPD = `*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "RAW.PPD"
*Manufacturer: "Orbeka"
*Product: "(Receipt)"
*ModelName: "Receipt pass-through"
*ShortNickName: "Receipt pass-through"
*NickName: "Receipt pass-through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*cupsFilter: "application/octet-stream 0 gziptoany"
*OpenUI *PageSize: PickOne
*DefaultPageSize: X80
*PageSize X80/80 mm: "<</PageSize[227 800]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: X80
*ImageableArea X80/80 mm: "0 0 227 800"
*DefaultPaperDimension: X80
*PaperDimension X80/80 mm: "227 800"
`;

export async function startCups(): Promise<CupsSpooler> {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'orbeka-cups-'));
  // Filters run as the lp user, which must reach the spool and the output files.
  chmodSync(dir, 0o755);
  for (const sub of ['root', 'state', 'cache', 'spool', 'tmp', 'log', 'out']) {
    mkdirSync(path.join(dir, sub));
    chmodSync(path.join(dir, sub), 0o777);
  }
  for (const f of ['raw.types', 'raw.convs', 'mime.types', 'mime.convs']) {
    if (existsSync(`/etc/cups/${f}`)) copyFileSync(`/etc/cups/${f}`, path.join(dir, 'root', f));
  }
  const socket = path.join(dir, 'cups.sock');
  const port = await freePort();
  writeFileSync(
    path.join(dir, 'root', 'cupsd.conf'),
    `Listen 127.0.0.1:${port}
Listen ${socket}
LogLevel warn
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
`,
  );
  writeFileSync(
    path.join(dir, 'root', 'cups-files.conf'),
    `ServerRoot ${dir}/root
StateDir ${dir}/state
CacheDir ${dir}/cache
RequestRoot ${dir}/spool
TempDir ${dir}/tmp
AccessLog ${dir}/log/access_log
ErrorLog ${dir}/log/error_log
PageLog ${dir}/log/page_log
Printcap ${dir}/printcap
FileDevice Yes
`,
  );
  writeFileSync(path.join(dir, 'receipt.ppd'), PASS_THROUGH_PPD);
  const daemon: ChildProcess = spawn(
    'cupsd',
    [
      '-f',
      '-c',
      path.join(dir, 'root', 'cupsd.conf'),
      '-s',
      path.join(dir, 'root', 'cups-files.conf'),
    ],
    { stdio: 'ignore' },
  );
  const env = { CUPS_SERVER: socket };
  const tools = {
    env: { ...process.env, ...env },
    encoding: 'utf8' as const,
    stdio: ['ignore', 'pipe', 'pipe'] as ('ignore' | 'pipe')[],
  };
  await waitFor(
    () => {
      if (daemon.exitCode !== null) throw new Error(`cupsd exited with ${daemon.exitCode}`);
      try {
        execFileSync('lpstat', ['-r'], tools);
        return true;
      } catch {
        return false;
      }
    },
    15_000,
    'the private CUPS scheduler',
  );
  const outputFile = (name: string) => path.join(dir, 'out', name.replace(/\W/g, '_'));
  return {
    env,
    addQueue(name) {
      const args = ['-p', name, '-E', '-v', `file://${outputFile(name)}`];
      // A scheduler that has just answered lpstat may still refuse the next connection for a
      // moment on a loaded machine ("Bad file descriptor"): a few tries, a quarter second apart.
      for (let attempt = 1; ; attempt++) {
        try {
          execFileSync('lpadmin', [...args, '-P', path.join(dir, 'receipt.ppd')], tools);
          return name;
        } catch (e) {
          if (attempt === 20 || daemon.exitCode !== null) throw e;
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 250);
        }
      }
    },
    output: (name) =>
      existsSync(outputFile(name)) ? readFileSync(outputFile(name)) : Buffer.alloc(0),
    async waitIdle(name) {
      await waitFor(
        () => execFileSync('lpstat', ['-o', name], tools).trim() === '',
        20_000,
        `the queue ${name} to drain`,
      );
    },
    async stop() {
      if (daemon.exitCode === null) {
        const exited = new Promise((r) => daemon.once('exit', r));
        daemon.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface SerialLine {
  // The end the application writes to.
  port: string;
  received(): Buffer;
  stop(): Promise<void>;
}

// Two linked pseudo-terminals: the application opens one, the test reads the other.
export async function startSerialLine(): Promise<SerialLine> {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'orbeka-serial-'));
  const app = path.join(dir, 'printer');
  const reader = path.join(dir, 'reader');
  const out = path.join(dir, 'received.bin');
  const socat = spawn('socat', [`pty,raw,echo=0,link=${app}`, `pty,raw,echo=0,link=${reader}`], {
    stdio: 'ignore',
  });
  await waitFor(() => existsSync(app) && existsSync(reader), 10_000, 'the pty pair');
  const cat = spawn('sh', ['-c', `exec cat "${reader}" > "${out}"`], {
    stdio: 'ignore',
  });
  return {
    port: app,
    received: () => (existsSync(out) ? readFileSync(out) : Buffer.alloc(0)),
    async stop() {
      for (const child of [cat, socat]) {
        if (child.exitCode === null && child.signalCode === null) {
          const exited = new Promise((r) => child.once('exit', r));
          child.kill('SIGTERM');
          await exited;
        }
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
