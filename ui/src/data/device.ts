import { DEVICE_CODE_KEY, deviceCode, isDeviceCode, secureRandomBytes } from '../lib/device';
import type { LocalDatabase } from './localDatabase';

// The code the store holds, else the one in local storage (or a new one), written to the store
// before it is used. Local storage gets the store's code back.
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
  const code = deviceCode(storage, randomBytes);
  await db.execute(
    'INSERT INTO _device (id, code) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET code = excluded.code',
    [code],
  );
  return code;
}
