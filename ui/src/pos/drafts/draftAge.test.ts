import { describe, expect, it } from 'vitest';
import { draftAge } from './draftAge';

describe('draftAge', () => {
  const now = new Date(2026, 11, 15, 14, 0).getTime();
  it.each([
    [0, "à l'instant"],
    [20, "à l'instant"],
    [59.9, "à l'instant"],
    [60, 'il y a 1 min'],
    [90, 'il y a 2 min'],
    [149, 'il y a 2 min'],
    [59 * 60, 'il y a 59 min'],
    [3600, 'il y a 1 h'],
    [2.5 * 3600, 'il y a 3 h'],
    [23 * 3600, 'il y a 23 h'],
    [24 * 3600, '14/12/2026'],
    [40 * 24 * 3600, '05/11/2026'],
    [-30, "à l'instant"],
  ])('%s s ago reads "%s"', (seconds, text) => {
    expect(draftAge(now - seconds * 1000, now)).toBe(text);
  });
});
