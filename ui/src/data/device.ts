import {
  DEVICE_CODE_KEY,
  deviceCode,
  drawDeviceCode,
  isDeviceCode,
  secureRandomBytes,
  storedDeviceCode,
} from '../lib/device';
import type { LocalDatabase } from './localDatabase';

// The code the store holds, else the one in local storage (or a new one), written to the store
// before it is used. Local storage gets the store's code back. A blank code in the store (left
// by the recovery of a damaged store whose counters were lost) asks for a new code.
export async function durableDeviceCode(
  db: Pick<LocalDatabase, 'select' | 'execute'>,
  storage: Storage = localStorage,
  randomBytes: (n: number) => Uint8Array = secureRandomBytes,
): Promise<string> {
  const [row] = await db.select<{ code: string }>('SELECT code FROM _device WHERE id = 1');
  if (row && isDeviceCode(row.code)) {
    if (storage.getItem(DEVICE_CODE_KEY) !== row.code) storage.setItem(DEVICE_CODE_KEY, row.code);
    return row.code;
  }
  let code: string;
  if (row) {
    // A row without a code: the store was rebuilt without the counters that went with the code
    // in use, and that code would hand out its numbers again. A new one, never the old one.
    const retired = storedDeviceCode(storage);
    code = drawDeviceCode(randomBytes);
    for (let tries = 0; code === retired && tries < 100; tries++)
      code = drawDeviceCode(randomBytes);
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
