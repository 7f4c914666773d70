import { execFileSync } from 'node:child_process';
import net from 'node:net';

// Just enough of the X11 protocol to ask a window to close as a window manager's close button
// does (a WM_DELETE_WINDOW client message). xdotool's own windowclose destroys the window
// instead, which an application never sees as a request to close.

const pad4 = (n: number) => (4 - (n % 4)) % 4;

function connect(): Promise<net.Socket> {
  const display = process.env.DISPLAY ?? '';
  const number = /:(\d+)/.exec(display)?.[1];
  if (!number) throw new Error(`no X display in DISPLAY=${display}`);
  const socket = net.createConnection(`/tmp/.X11-unix/X${number}`);
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

function cookie(): Buffer {
  const line = execFileSync('xauth', ['list', process.env.DISPLAY ?? ''], { encoding: 'utf8' })
    .split('\n')
    .find((l) => l.includes('MIT-MAGIC-COOKIE-1'));
  return line ? Buffer.from(line.trim().split(/\s+/)[2], 'hex') : Buffer.alloc(0);
}

class Reader {
  private data = Buffer.alloc(0);
  private waiting: (() => void) | null = null;
  constructor(socket: net.Socket) {
    socket.on('data', (chunk) => {
      this.data = Buffer.concat([this.data, chunk]);
      this.waiting?.();
    });
  }
  async take(n: number): Promise<Buffer> {
    while (this.data.length < n) await new Promise<void>((r) => (this.waiting = r));
    const out = this.data.subarray(0, n);
    this.data = this.data.subarray(n);
    return out;
  }
}

export async function requestWindowClose(windowId: number): Promise<void> {
  const socket = await connect();
  const reader = new Reader(socket);
  try {
    const name = Buffer.from('MIT-MAGIC-COOKIE-1');
    const data = cookie();
    const auth = data.length ? name : Buffer.alloc(0);
    const setup = Buffer.alloc(
      12 + auth.length + pad4(auth.length) + data.length + pad4(data.length),
    );
    setup.write('l', 0);
    setup.writeUInt16LE(11, 2);
    setup.writeUInt16LE(auth.length, 6);
    setup.writeUInt16LE(data.length, 8);
    auth.copy(setup, 12);
    data.copy(setup, 12 + auth.length + pad4(auth.length));
    socket.write(setup);
    const head = await reader.take(8);
    await reader.take(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error('the X server refused the connection');

    const atom = async (text: string) => {
      const bytes = Buffer.from(text);
      const request = Buffer.alloc(8 + bytes.length + pad4(bytes.length));
      request[0] = 16; // InternAtom
      request.writeUInt16LE(request.length / 4, 2);
      request.writeUInt16LE(bytes.length, 4);
      bytes.copy(request, 8);
      socket.write(request);
      const reply = await reader.take(32);
      if (reply[0] !== 1) throw new Error(`InternAtom ${text} failed`);
      return reply.readUInt32LE(8);
    };
    const protocols = await atom('WM_PROTOCOLS');
    const deleteWindow = await atom('WM_DELETE_WINDOW');

    const send = Buffer.alloc(44);
    send[0] = 25; // SendEvent
    send.writeUInt16LE(11, 2);
    send.writeUInt32LE(windowId, 4);
    send[12] = 33; // ClientMessage
    send[13] = 32; // format
    send.writeUInt32LE(windowId, 16);
    send.writeUInt32LE(protocols, 20);
    send.writeUInt32LE(deleteWindow, 24);
    socket.write(send);
    // A round trip, so that the event is delivered before the connection goes.
    await atom('WM_PROTOCOLS');
  } finally {
    socket.destroy();
  }
}
