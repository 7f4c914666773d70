import { describe, expect, it } from 'vitest';
import { uuidv7 } from './ids';

describe('uuidv7', () => {
  it.each([
    [0, '00000000-0000'],
    [1, '00000000-0001'],
    [2 ** 32 + 5, '00010000-0005'],
    [1765771200123, '019b202a-467b'],
  ])('puts the time %d in the first 48 bits', (now, prefix) => {
    const id = uuidv7(now);
    expect(id.slice(0, 13)).toBe(prefix);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('differs between calls in the same millisecond and sorts by time', () => {
    expect(uuidv7(1000)).not.toBe(uuidv7(1000));
    expect(uuidv7(1000) < uuidv7(1001)).toBe(true);
  });
});
