import { secureRandomBytes } from '../lib/device';

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// 26 characters: the time in milliseconds as 10 base-32 digits, most significant first, then
// 16 random ones. Ids made on this device sort by creation time.
export function newUlid(
  time: number,
  randomBytes: (n: number) => Uint8Array = secureRandomBytes,
): string {
  let rest = Math.max(0, Math.floor(time));
  let head = '';
  for (let i = 0; i < 10; i++) {
    head = CROCKFORD[rest % 32] + head;
    rest = Math.floor(rest / 32);
  }
  const tail = Array.from(randomBytes(16), (b) => CROCKFORD[b & 31]).join('');
  return head + tail;
}
