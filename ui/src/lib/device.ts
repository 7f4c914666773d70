// This installation's two names, kept in the web view's local storage: they belong to the
// device, not to whoever signs in, and survive sign-out. The device code is also kept in the
// local store (`data/device.ts`), which outlasts a kill that local storage may not.

// The sync's device id: a random UUID made once.
export const DEVICE_ID_KEY = 'orbeka.sync.deviceId';
// The till's short device code, part of every local order reference ("#POS_" + code + "_" + n).
export const DEVICE_CODE_KEY = 'posDeviceCode';

export function getDeviceId(storage: Storage = localStorage): string {
  const stored = storage.getItem(DEVICE_ID_KEY);
  if (stored) return stored;
  const id = crypto.randomUUID();
  storage.setItem(DEVICE_ID_KEY, id);
  return id;
}

export const isDeviceCode = (code: unknown): code is string =>
  typeof code === 'string' && /^[A-Z2-9]{4}$/.test(code);

// The code as stored, when it has the shape the till writes; null otherwise.
export function storedDeviceCode(storage: Storage = localStorage): string | null {
  const code = storage.getItem(DEVICE_CODE_KEY);
  return isDeviceCode(code) ? code : null;
}

const CODE_ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';

// The stored code, or a new one drawn and stored. The alphabet leaves out the letters and
// digits a cashier would read for one another (I, L, O, 0, 1).
export function deviceCode(
  storage: Storage = localStorage,
  randomBytes: (n: number) => Uint8Array = secureRandomBytes,
): string {
  const stored = storedDeviceCode(storage);
  if (stored) return stored;
  const code = drawDeviceCode(randomBytes);
  storage.setItem(DEVICE_CODE_KEY, code);
  return code;
}

export function drawDeviceCode(randomBytes: (n: number) => Uint8Array = secureRandomBytes): string {
  return Array.from(randomBytes(4), (b) => CODE_ALPHABET[b % CODE_ALPHABET.length]).join('');
}

export function secureRandomBytes(n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return bytes;
}
