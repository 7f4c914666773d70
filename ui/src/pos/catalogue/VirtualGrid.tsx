import { useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

export const ROW_HEIGHT = { compact: 112, large: 300 } as const;
const GAP = 12;
// The narrowest tile that still shows a price such as "Dès 1 250 000 FCFA" on one line: beside
// the thumbnail in compact rows, under the picture on large cards.
export const MIN_TILE_WIDTH = { compact: 264, large: 220 } as const;

// As many columns as tiles of that width fit, within 2–5 (compact) or 1–4 (large).
export function columnsFor(width: number, large: boolean): number {
  const [least, most] = large ? [1, 4] : [2, 5];
  const fit = Math.floor(
    (width + GAP) / ((large ? MIN_TILE_WIDTH.large : MIN_TILE_WIDTH.compact) + GAP),
  );
  return Math.min(most, Math.max(least, fit));
}

const OVERSCAN_ROWS = 2;
// Before the first measure (and where nothing is laid out, as in tests).
const DEFAULT_SIZE = { width: 1024, height: 720 };

interface Props<T> {
  items: T[];
  large: boolean;
  itemKey(item: T): string;
  // The element that takes the focus must carry `data-tile-index={index}`.
  renderItem(item: T, index: number): React.ReactNode;
}

// Renders only the rows in view (plus a few), so a 500-tile grid costs a screenful of tiles.
// Arrow keys move the focus between tiles; the tile reached is scrolled into view first.
export function VirtualGrid<T>({ items, large, itemKey, renderItem }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState(DEFAULT_SIZE);
  const [scrollTop, setScrollTop] = useState(0);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () =>
      setSize({
        width: element.clientWidth || DEFAULT_SIZE.width,
        height: element.clientHeight || DEFAULT_SIZE.height,
      });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const columns = columnsFor(size.width, large);
  const rowHeight = large ? ROW_HEIGHT.large : ROW_HEIGHT.compact;
  const stride = rowHeight + GAP;
  const rowCount = Math.ceil(items.length / columns);
  const firstRow = Math.max(0, Math.floor(scrollTop / stride) - OVERSCAN_ROWS);
  const lastRow = Math.min(
    rowCount - 1,
    Math.ceil((scrollTop + size.height) / stride) + OVERSCAN_ROWS,
  );

  // The tile reached may not be rendered yet: scroll first, render, then focus it.
  const onKeyDown = (event: React.KeyboardEvent) => {
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns }[event.key];
    const tile = (event.target as HTMLElement).closest<HTMLElement>('[data-tile-index]');
    const from = Number(tile?.dataset.tileIndex);
    if (step === undefined || !Number.isInteger(from)) return;
    event.preventDefault();
    const target = from + step;
    const element = scroller.current;
    if (target < 0 || target >= items.length || !element) return;
    const top = Math.floor(target / columns) * stride;
    const view = element.clientHeight || size.height;
    let next = element.scrollTop;
    if (top < next) next = top;
    else if (top + rowHeight > next + view) next = top + rowHeight - view;
    element.scrollTop = next;
    flushSync(() => setScrollTop(next));
    element
      .querySelector<HTMLElement>(`[data-tile-index="${target}"]`)
      ?.focus({ preventScroll: true });
  };

  const cells: React.ReactNode[] = [];
  for (let row = firstRow; row <= lastRow; row++) {
    for (let col = 0; col < columns; col++) {
      const index = row * columns + col;
      if (index >= items.length) break;
      const item = items[index];
      cells.push(
        <div
          key={itemKey(item)}
          style={{
            position: 'absolute',
            top: row * stride,
            left: `calc(${(100 / columns) * col}% + ${(GAP * col) / columns}px)`,
            width: `calc(${100 / columns}% - ${(GAP * (columns - 1)) / columns}px)`,
            height: rowHeight,
          }}
        >
          {renderItem(item, index)}
        </div>,
      );
    }
  }

  return (
    <div
      ref={scroller}
      data-columns={columns}
      className="min-h-0 flex-1 overflow-y-auto px-1 pb-2"
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      onKeyDown={onKeyDown}
    >
      <div style={{ position: 'relative', height: rowCount * stride }}>{cells}</div>
    </div>
  );
}
