import { describe, expect, it } from 'vitest';
import { columnsFor, MIN_TILE_WIDTH } from './VirtualGrid';

const GAP = 12;
const tileWidth = (width: number, columns: number) => (width - GAP * (columns - 1)) / columns;

describe('columnsFor', () => {
  // The catalogue's width beside the cart at 1280×800, 1366×768 and 1920×1080, then the whole
  // window when the cart folds away.
  it.each([
    [false, 890, 3],
    [false, 976, 3],
    [false, 1500, 5],
    [false, 1000, 3],
    [true, 890, 3],
    [true, 1500, 4],
  ])('large=%s at %ipx gives %i columns', (large, width, columns) => {
    expect(columnsFor(width, large)).toBe(columns);
  });

  it.each([false, true])('never makes a tile narrower than its price needs (large=%s)', (large) => {
    const least = large ? 1 : 2;
    let previous = 0;
    for (let width = 200; width <= 2600; width += 7) {
      const columns = columnsFor(width, large);
      expect(columns).toBeGreaterThanOrEqual(previous);
      expect(columns).toBeLessThanOrEqual(large ? 4 : 5);
      if (columns > least)
        expect(tileWidth(width, columns)).toBeGreaterThanOrEqual(
          large ? MIN_TILE_WIDTH.large : MIN_TILE_WIDTH.compact,
        );
      previous = columns;
    }
  });
});
