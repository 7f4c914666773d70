const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// 26 characters: the time in milliseconds as 10 base-32 digits, then 16 random ones.
export function newUlid(time: number): string {
  let rest = Math.max(0, Math.floor(time));
  let head = '';
  for (let i = 0; i < 10; i++) {
    head = CROCKFORD[rest % 32] + head;
    rest = Math.floor(rest / 32);
  }
  const tail = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => CROCKFORD[b & 31]);
  return head + tail.join('');
}
