// This installation's two names, kept in the web view's local storage: they belong to the
// device, not to whoever signs in, and survive sign-out. The device code is also kept in the
// local store (`durableDeviceCode`), which outlasts a kill that local storage may not.
import type { LocalDatabase } from '../data/localDatabase';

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

const isCode = (code: unknown): code is string =>
  typeof code === 'string' && /^[A-Z2-9]{4}$/.test(code);

// The code as stored, when it has the shape the till writes; null otherwise.
export function storedDeviceCode(storage: Storage = localStorage): string | null {
  const code = storage.getItem(DEVICE_CODE_KEY);
  return isCode(code) ? code : null;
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
  const code = drawCode(randomBytes);
  storage.setItem(DEVICE_CODE_KEY, code);
  return code;
}

function drawCode(randomBytes: (n: number) => Uint8Array): string {
  return Array.from(randomBytes(4), (b) => CODE_ALPHABET[b % CODE_ALPHABET.length]).join('');
}

// The code the store holds, else the one in local storage (or a new one), written to the store
// before it is used. Local storage gets the store's code back. A blank code in the store (left
// by the recovery of a damaged store whose counters were lost) asks for a new code.
export async function durableDeviceCode(
  db: Pick<LocalDatabase, 'select' | 'execute'>,
  storage: Storage = localStorage,
  randomBytes: (n: number) => Uint8Array = secureRandomBytes,
): Promise<string> {
  const [row] = await db.select<{ code: string }>('SELECT code FROM _device WHERE id = 1');
  if (row && isCode(row.code)) {
    if (storage.getItem(DEVICE_CODE_KEY) !== row.code) storage.setItem(DEVICE_CODE_KEY, row.code);
    return row.code;
  }
  let code: string;
  if (row) {
    // A row without a code: the store was rebuilt without the counters that went with the code
    // in use, and that code would hand out its numbers again. A new one, never the old one.
    const retired = storedDeviceCode(storage);
    code = drawCode(randomBytes);
    for (let tries = 0; code === retired && tries < 100; tries++) code = drawCode(randomBytes);
    storage.setItem(DEVICE_CODE_KEY, code);
  } else {
    code = deviceCode(storage, randomBytes);
  }
  await db.execute(
    'INSERT INTO _device (id, code) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET code = excluded.code',
    [code],
  );
  return code;
}

export function secureRandomBytes(n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return bytes;
}
