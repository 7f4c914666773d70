// Printing through the web view's own WebUSB interface, for a web view that has one (this
// desktop's has none: there the host writes to the device, see `usb_print`).

export interface UsbEndpointLike {
  endpointNumber: number;
  direction: 'in' | 'out';
}

export interface UsbDeviceLike {
  configuration: { interfaces: UsbInterfaceLike[] } | null;
  open(): Promise<void>;
  close(): Promise<void>;
  selectConfiguration(value: number): Promise<void>;
  claimInterface(interfaceNumber: number): Promise<void>;
  releaseInterface(interfaceNumber: number): Promise<void>;
  selectAlternateInterface(interfaceNumber: number, alternate: number): Promise<void>;
  transferOut(endpoint: number, data: Uint8Array): Promise<{ status: string }>;
}

interface UsbInterfaceLike {
  interfaceNumber: number;
  alternates: { alternateSetting?: number; endpoints: UsbEndpointLike[] }[];
}

export interface UsbLike {
  requestDevice(options: { filters: Record<string, number>[] }): Promise<UsbDeviceLike>;
}

export const USB_PRINTER_FILTERS: Record<string, number>[] = [
  { classCode: 7 },
  { vendorId: 0x04b8 },
  { vendorId: 0x0519 },
  { vendorId: 0x1504 },
  { vendorId: 0x1a86 },
  { vendorId: 0x067b },
];

export const USB_CHUNK_SIZE = 512;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Writes `bytes` a chunk at a time, each write awaited, with a 5 ms breath after every fifth
// chunk so that a small printer buffer keeps up.
export async function writeInChunks(
  write: (chunk: Uint8Array) => Promise<void>,
  bytes: Uint8Array,
  chunkSize: number,
  pause: (ms: number) => Promise<void> = sleep,
): Promise<void> {
  for (let a = 0; a < bytes.length; a += chunkSize) {
    await write(bytes.subarray(a, Math.min(a + chunkSize, bytes.length)));
    if (a > 0 && a % (5 * chunkSize) === 0) await pause(5);
  }
}

export function isChooserCancelled(error: unknown): boolean {
  const e = error as { name?: unknown; message?: unknown } | null;
  if (e?.name === 'NotFoundError' || e?.name === 'AbortError') return true;
  const message = typeof e?.message === 'string' ? e.message.toLowerCase() : '';
  return message.includes('no device selected') || message.includes('no port selected');
}

export function webUsb(): UsbLike | null {
  const usb = (navigator as unknown as { usb?: UsbLike }).usb;
  return usb ?? null;
}

function outEndpoint(device: UsbDeviceLike) {
  for (const iface of device.configuration?.interfaces ?? []) {
    for (const alt of iface.alternates) {
      const endpoint = alt.endpoints.find((ep) => ep.direction === 'out');
      if (endpoint) {
        return {
          interfaceNumber: iface.interfaceNumber,
          alternate: alt.alternateSetting ?? 0,
          endpointNumber: endpoint.endpointNumber,
        };
      }
    }
  }
  return null;
}

// Resolves false when the user dismissed the chooser.
export async function printOverWebUsb(
  usb: UsbLike,
  bytes: Uint8Array,
  pause: (ms: number) => Promise<void> = sleep,
): Promise<boolean> {
  let device: UsbDeviceLike;
  try {
    device = await usb.requestDevice({ filters: USB_PRINTER_FILTERS });
  } catch (e) {
    if (isChooserCancelled(e)) return false;
    throw e;
  }
  await device.open();
  if (!device.configuration) await device.selectConfiguration(1);
  const target = outEndpoint(device);
  if (!target) {
    await device.close().catch(() => undefined);
    throw new Error("Aucune sortie détectée sur l'imprimante USB.");
  }
  try {
    await device.claimInterface(target.interfaceNumber);
    await device.selectAlternateInterface(target.interfaceNumber, target.alternate);
    await writeInChunks(
      async (chunk) => {
        const result = await device.transferOut(target.endpointNumber, chunk);
        if (result.status !== 'ok') throw new Error(`Transfert USB: ${result.status}`);
      },
      bytes,
      USB_CHUNK_SIZE,
      pause,
    );
    await pause(150);
  } finally {
    await device.releaseInterface(target.interfaceNumber).catch(() => undefined);
    await device.close().catch(() => undefined);
  }
  return true;
}
