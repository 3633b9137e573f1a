/**
 * A scrolling list that draws only the rows near its visible part: a book can hold thousands of
 * grammar issues, characters or bibliography entries, and laying out every row costs seconds
 * while showing a screenful costs nothing. Rows may differ in height: each drawn row is measured
 * and remembered by its key; rows never drawn count at the estimated height.
 */
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type Ref } from "react";

/** Rows are drawn this far beyond the visible part, so a short scroll shows rows already there. */
const OVERSCAN_PX = 600;
/** Before the list has been laid out (or where nothing is laid out), it counts as this tall. */
const UNMEASURED_VIEWPORT_PX = 1000;

export interface WindowedListProps<T> {
  items: readonly T[];
  /** A key that names the item among the others (the React key of its row, and of its height). */
  itemKey: (item: T, index: number) => string;
  renderItem: (item: T, index: number) => ReactNode;
  /** A row's height before it was drawn once. */
  estimatedHeight: number;
  /** The space between rows, in pixels. */
  gap?: number;
  /** The class of the scrolling element (its height and overflow come from the style sheet). */
  className?: string;
  /** The row to bring into view whenever it changes (the selected one). */
  revealIndex?: number | null;
  /**
   * A row kept drawn wherever the list is scrolled (one being dragged, which must stay in the
   * page until it is dropped); the rows between it and the visible part are drawn too.
   */
  keepIndex?: number | null;
  /** The scrolling element, for callers that scroll it themselves. */
  scrollerRef?: Ref<HTMLDivElement>;
  role?: string;
  "aria-label"?: string;
}

/** The first index whose row ends below `y`: rows before it lie wholly above. */
export function firstRowBelow(ends: Float64Array, y: number): number {
  let low = 0;
  let high = ends.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (ends[middle] <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * Where each row ends, counted from the list's top, with the measured heights where known and
 * the estimate elsewhere; rows are `gap` apart.
 */
export function rowEnds<T>(
  items: readonly T[],
  itemKey: (item: T, index: number) => string,
  heights: ReadonlyMap<string, number>,
  estimate: number,
  gap: number,
): Float64Array {
  const ends = new Float64Array(items.length);
  let y = 0;
  for (let i = 0; i < items.length; i++) {
    if (i > 0) y += gap;
    y += heights.get(itemKey(items[i], i)) ?? estimate;
    ends[i] = y;
  }
  return ends;
}

export function WindowedList<T>({
  items,
  itemKey,
  renderItem,
  estimatedHeight,
  gap = 0,
  className,
  revealIndex = null,
  keepIndex = null,
  scrollerRef,
  role,
  "aria-label": ariaLabel,
}: WindowedListProps<T>) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const rows = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const width = useRef(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  // Advanced when a drawn row's height differs from what was counted for it.
  const [measured, setMeasured] = useState(0);

  const setScroller = useCallback(
    (element: HTMLDivElement | null) => {
      scroller.current = element;
      if (typeof scrollerRef === "function") scrollerRef(element);
      else if (scrollerRef) scrollerRef.current = element;
    },
    [scrollerRef],
  );

  // Heights of rows that left the list are forgotten.
  useMemo(() => {
    const kept = new Map<string, number>();
    items.forEach((item, i) => {
      const key = itemKey(item, i);
      const height = heights.current.get(key);
      if (height !== undefined) kept.set(key, height);
    });
    heights.current = kept;
    // The keys are read from the items; a new key function alone changes nothing.
  }, [items]);

  const ends = useMemo(
    () => rowEnds(items, itemKey, heights.current, estimatedHeight, gap),
    // `measured` says that the remembered heights changed.
    [items, estimatedHeight, gap, measured],
  );

  const viewport = view.height > 0 ? view.height : UNMEASURED_VIEWPORT_PX;
  let first = Math.min(items.length, firstRowBelow(ends, view.top - OVERSCAN_PX));
  let last = first;
  while (last < items.length && (last === 0 ? 0 : ends[last - 1] + gap) < view.top + viewport + OVERSCAN_PX) last++;
  if (keepIndex !== null && keepIndex >= 0 && keepIndex < items.length) {
    first = Math.min(first, keepIndex);
    last = Math.max(last, keepIndex + 1);
  }
  const total = items.length === 0 ? 0 : ends[items.length - 1];
  const above = first === 0 ? 0 : ends[first - 1] + gap;
  const drawnEnd = last === 0 ? 0 : ends[last - 1];
  const below = Math.max(0, total - drawnEnd);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const read = () => {
      const next = { top: element.scrollTop, height: element.clientHeight };
      setView((current) => (current.top === next.top && current.height === next.height ? current : next));
    };
    read();
    element.addEventListener("scroll", read, { passive: true });
    const resizes =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() => {
            // Rows wrap differently at another width: every height is measured again.
            if (element.clientWidth !== width.current) {
              width.current = element.clientWidth;
              heights.current = new Map();
              setMeasured((n) => n + 1);
            }
            read();
          })
        : null;
    resizes?.observe(element);
    return () => {
      element.removeEventListener("scroll", read);
      resizes?.disconnect();
    };
  }, []);

  // The drawn rows' heights, measured once laid out; a row that is not laid out (height 0) is
  // left at its estimate.
  useLayoutEffect(() => {
    const container = rows.current;
    if (!container) return;
    let changed = false;
    const children = container.children;
    for (let k = 0; k < children.length && first + k < items.length; k++) {
      const height = (children[k] as HTMLElement).getBoundingClientRect().height;
      if (height <= 0) continue;
      const key = itemKey(items[first + k], first + k);
      const known = heights.current.get(key);
      if (known === undefined || Math.abs(known - height) > 0.5) {
        heights.current.set(key, height);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
  });

  // The selected row is brought into view when it changes (nearest edge, as a focused row would).
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element || revealIndex === null || revealIndex < 0 || revealIndex >= items.length) return;
    const top = revealIndex === 0 ? 0 : ends[revealIndex - 1] + gap;
    const bottom = ends[revealIndex];
    const height = element.clientHeight > 0 ? element.clientHeight : UNMEASURED_VIEWPORT_PX;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (bottom > element.scrollTop + height) element.scrollTop = bottom - height;
    else return;
    // The rows there are drawn now, not once the scroll event comes.
    setView({ top: element.scrollTop, height: element.clientHeight });
    // Only a new selection scrolls; the list growing or rows measured do not.
  }, [revealIndex]);

  const rowsStyle: CSSProperties = {
    display: "flex",
    flexDirection: "column",
    gap,
    flexShrink: 0,
    paddingTop: above,
    paddingBottom: below,
    boxSizing: "content-box",
  };
  const drawn: ReactNode[] = [];
  for (let i = first; i < last; i++) drawn.push(<WindowedRow key={itemKey(items[i], i)}>{renderItem(items[i], i)}</WindowedRow>);

  return (
    <div ref={setScroller} className={className} role={role} aria-label={ariaLabel}>
      <div ref={rows} className="windowed-rows" style={rowsStyle}>
        {drawn}
      </div>
    </div>
  );
}

/** One row's box: measured as a whole, so a row may be any element or several. */
function WindowedRow({ children }: { children: ReactNode }) {
  return <div className="windowed-row">{children}</div>;
}
