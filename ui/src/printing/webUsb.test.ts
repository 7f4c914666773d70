import { expect, it } from 'vitest';
import { writeInChunks } from './webUsb';

it('writes 6000 bytes as eleven chunks of 512 and one of 368, pausing after offsets 2560 and 5120', async () => {
  const events: string[] = [];
  const bytes = Uint8Array.from({ length: 6000 }, (_, i) => i % 251);
  const written: number[] = [];
  await writeInChunks(
    async (chunk) => {
      events.push(`write ${chunk.length}`);
      written.push(...chunk);
    },
    bytes,
    512,
    async (ms) => void events.push(`pause ${ms}`),
  );
  expect(written).toEqual(Array.from(bytes));
  const expected = Array.from({ length: 12 }, (_, i) => `write ${i === 11 ? 368 : 512}`);
  expected.splice(6, 0, 'pause 5');
  expected.splice(12, 0, 'pause 5');
  expect(events).toEqual(expected);
});
