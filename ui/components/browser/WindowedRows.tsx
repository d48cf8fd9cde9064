import type { VNode } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { keepFocusStandIns } from '../shared/focusReturn.ts';

// Large folders hold 100,000 files and an open tree can hold as many folders: only the rows
// in and near the view are drawn, and two spacers stand in for the others. Each drawn row's
// height is measured and kept; rows not yet drawn count with the first height seen for their
// shape (rows with the same cells and buttons), so the estimate rarely needs correcting.

const estimatedRowHeight = 28;
const overscanPixels = 240;
// What Tab and Shift+Tab stop at in a row.
const controls =
  'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

interface WindowedRowsProps {
  /** Class of the scrolling element. */
  class: string;
  count: number;
  /** A name for the row's make-up; a new function starts the measuring afresh. */
  shapeOf: (index: number) => string;
  renderRow: (index: number) => VNode;
}

interface RowLayout {
  shapes: Uint32Array;
  shapeNames: string[];
  /** Measured height per row, 0 while not measured. */
  heights: Float64Array;
}

function layoutFor(count: number, shapeOf: (index: number) => string): RowLayout {
  const ids = new Map<string, number>();
  const shapes = new Uint32Array(count);
  for (let i = 0; i < count; i++) {
    const name = shapeOf(i);
    let id = ids.get(name);
    if (id === undefined) ids.set(name, (id = ids.size));
    shapes[i] = id;
  }
  return { shapes, shapeNames: [...ids.keys()], heights: new Float64Array(count) };
}

/**
 * Tab or Shift+Tab from outside lands where it would with every row drawn: on the first control
 * of the rows going forwards, on the last going backwards. Until then, the row from which the
 * control is sought, the rows being drawn in turn.
 */
interface TabEntry {
  forward: boolean;
  from: number;
}

/** An element of a row that focus goes back to once the row is drawn again: its place among the row's elements. */
interface RowElement {
  index: number;
  position: number;
}

/** Focuses the scroller itself; one that is not focusable is made so until focus moves on. */
function focusScroller(scroller: HTMLElement) {
  scroller.focus();
  if (document.activeElement === scroller) return;
  scroller.tabIndex = -1;
  scroller.focus();
  if (document.activeElement !== scroller) {
    scroller.removeAttribute('tabindex');
    return;
  }
  const release = () => {
    // A window that loses focus keeps its focused element.
    if (document.activeElement === scroller) return;
    scroller.removeAttribute('tabindex');
    scroller.removeEventListener('blur', release);
  };
  scroller.addEventListener('blur', release);
}

/** The element of row `index` among the scroller's children, the rows drawn from `start` on after the spacer above them. */
function drawnRow(scroller: Element, start: number, index: number): Element | undefined {
  return scroller.children[index - start + 1];
}

/** First index whose row ends below the given offset. */
function rowAt(offsets: Float64Array, count: number, y: number): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function WindowedRows({ class: className, count, shapeOf, renderRow }: WindowedRowsProps) {
  const scrollerRef = useRef<HTMLDivElement>(null);
  const shapeHeights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });

  const layout = useMemo(() => layoutFor(count, shapeOf), [count, shapeOf]);
  const offsets = useMemo(() => {
    const { shapes, shapeNames, heights } = layout;
    const estimates = shapeNames.map((name) => shapeHeights.current.get(name) ?? estimatedRowHeight);
    const result = new Float64Array(count + 1);
    let y = 0;
    for (let i = 0; i < count; i++) {
      result[i] = y;
      y += heights[i] || estimates[shapes[i]];
    }
    result[count] = y;
    return result;
  }, [layout, measured]);

  const start = rowAt(offsets, count, Math.max(0, view.top - overscanPixels));
  const end = Math.min(count, rowAt(offsets, count, view.top + view.height + overscanPixels) + 1);
  const drawn = useRef({ start, end, count, offsets, renderRow });
  drawn.current = { start, end, count, offsets, renderRow };
  const tabEntry = useRef<TabEntry | null>(null);
  const focusBack = useRef<RowElement | null>(null);

  // Scrolls the row into view, at the view's top or bottom or the least way; a new view object
  // each time, so that the rows are drawn again even where the scroller already is.
  const seekRow = (scroller: HTMLElement, index: number, align: 'top' | 'bottom' | 'nearest') => {
    const { offsets: rowTops } = drawn.current;
    const top = rowTops[index];
    const bottom = rowTops[index + 1] - scroller.clientHeight;
    scroller.scrollTop = align === 'top' ? top : align === 'bottom' ? bottom : Math.min(top, Math.max(scroller.scrollTop, bottom));
    setView({ top: scroller.scrollTop, height: scroller.clientHeight });
  };
  const seekEntry = (scroller: HTMLElement, entry: TabEntry) => seekRow(scroller, entry.from, entry.forward ? 'top' : 'bottom');

  useLayoutEffect(() => {
    const scroller = scrollerRef.current!;
    const update = () => setView({ top: scroller.scrollTop, height: scroller.clientHeight });
    update();
    const observer = new ResizeObserver(update);
    observer.observe(scroller);
    // Focus that a Tab key moves arrives while its key is down, before the next task.
    let tabbing: boolean | null = null;
    const onKeyDown = (event: KeyboardEvent) => {
      // WebKitGTK names Shift+Tab's key "Unidentified"; its code still says Tab.
      if (event.key !== 'Tab' && event.code !== 'Tab') return;
      tabbing = !event.shiftKey;
      setTimeout(() => (tabbing = null));
    };
    const onFocusIn = (event: FocusEvent) => {
      const from = event.relatedTarget;
      // A scroller that a browser lets Tab stop at, for want of controls in its rows, stays put.
      if (tabbing === null || tabEntry.current || event.target === scroller) return;
      if (from instanceof Node && scroller.contains(from)) return;
      const { start: first, end: last, count: rows } = drawn.current;
      // With the first or the last row drawn, the browser has found the right control itself.
      if (tabbing ? first === 0 : last === rows) return;
      tabEntry.current = { forward: tabbing, from: tabbing ? 0 : rows - 1 };
      seekEntry(scroller, tabEntry.current);
    };
    window.addEventListener('keydown', onKeyDown, true);
    scroller.addEventListener('focusin', onFocusIn);
    // An element given focus back after its row has left the window gets it in its row drawn
    // again, the same row still at its index; failing that, the scroller has it, so that the next
    // Tab goes on from the list.
    const forgetStandIns = keepFocusStandIns(scroller, {
      standInFor: (element) => {
        let row = element;
        while (row.parentElement !== scroller) row = row.parentElement!;
        const index = drawn.current.start + [...scroller.children].indexOf(row) - 1;
        const key = drawn.current.renderRow(index).key;
        const position = [...row.querySelectorAll('*')].indexOf(element);
        return () => {
          const { count: rows, renderRow: rowAtIndex } = drawn.current;
          if (index >= rows || rowAtIndex(index).key !== key) {
            focusScroller(scroller);
            return;
          }
          focusBack.current = { index, position };
          seekRow(scroller, index, 'nearest');
        };
      },
      focusList: () => focusScroller(scroller),
    });
    return () => {
      forgetStandIns();
      observer.disconnect();
      window.removeEventListener('keydown', onKeyDown, true);
      scroller.removeEventListener('focusin', onFocusIn);
    };
  }, []);

  useLayoutEffect(() => {
    const entry = tabEntry.current;
    if (!entry) return;
    const scroller = scrollerRef.current!;
    const step = entry.forward ? 1 : -1;
    for (let i = Math.min(Math.max(entry.from, start), end - 1); i >= start && i < end; i += step) {
      const found = drawnRow(scroller, start, i)!.querySelectorAll<HTMLElement>(controls);
      if (found.length === 0) continue;
      (entry.forward ? found[0] : found[found.length - 1]).focus();
      tabEntry.current = null;
      return;
    }
    if (entry.forward ? end === count : start === 0) {
      tabEntry.current = null;
      return;
    }
    entry.from = entry.forward ? end : start - 1;
    seekEntry(scroller, entry);
  });

  useLayoutEffect(() => {
    const target = focusBack.current;
    if (!target) return;
    focusBack.current = null;
    const scroller = scrollerRef.current!;
    const row = target.index >= start && target.index < end ? drawnRow(scroller, start, target.index) : undefined;
    const element = row?.querySelectorAll('*')[target.position];
    if (element instanceof HTMLElement) element.focus();
    if (!element || document.activeElement !== element) focusScroller(scroller);
  });

  useLayoutEffect(() => {
    const scroller = scrollerRef.current!;
    const { shapes, shapeNames, heights } = layout;
    let changed = false;
    for (let i = start; i < end; i++) {
      const row = drawnRow(scroller, start, i);
      if (!row) break;
      const height = row.getBoundingClientRect().height;
      if (height <= 0 || Math.abs(heights[i] - height) < 0.01) continue;
      heights[i] = height;
      const shape = shapeNames[shapes[i]];
      if (!shapeHeights.current.has(shape)) shapeHeights.current.set(shape, height);
      changed = true;
    }
    if (changed) setMeasured((n) => n + 1);
  });

  const rows: VNode[] = [];
  for (let i = start; i < end; i++) rows.push(renderRow(i));
  return (
    <div
      class={className}
      ref={scrollerRef}
      onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
    >
      <div key="before" aria-hidden="true" style={{ height: `${offsets[start]}px` }} />
      {rows}
      <div key="after" aria-hidden="true" style={{ height: `${offsets[count] - offsets[end]}px` }} />
    </div>
  );
}
