// The moodboard's grid draws the rows of pictures near the visible part of its scrolling view
// and stands for the others by the room they take: a board of 25,000 pictures laid out whole
// held hundreds of megabytes and took seconds before the window answered.

import { useLayoutEffect, useState, type RefObject } from "react";
import { scrollParent } from "../pictures/thumbnails";

/** Rows are drawn this far beyond the visible part, so that a short scroll finds them there. */
const OVERSCAN_PX = 800;
/** A row's height before one was laid out. */
const ESTIMATED_ROW_PX = 150;
/** The visible height when nothing scrolls the grid and the page has no height either. */
const UNMEASURED_VIEWPORT_PX = 1000;

/** The items drawn, `first` up to (not including) `last`, and the room of the rows above and below. */
export interface GridWindow {
  first: number;
  last: number;
  above: number;
  below: number;
}

export interface GridLayout {
  count: number;
  columns: number;
  rowHeight: number;
  gap: number;
  /** The visible part, from the top of the grid's first row (negative while the grid starts lower). */
  top: number;
  height: number;
}

/** The whole rows of the grid that meet the visible part, widened by the overscan. */
export function gridWindow({ count, columns, rowHeight, gap, top, height }: GridLayout): GridWindow {
  const rows = Math.ceil(count / Math.max(1, columns));
  const step = Math.max(1, rowHeight + gap);
  const firstRow = Math.min(rows, Math.max(0, Math.floor((top - OVERSCAN_PX) / step)));
  const lastRow = Math.min(rows, Math.max(firstRow, Math.ceil((top + height + OVERSCAN_PX) / step)));
  return {
    first: firstRow * columns,
    last: Math.min(count, lastRow * columns),
    above: firstRow * step,
    below: Math.max(0, (rows - lastRow) * step),
  };
}

const sameWindow = (a: GridWindow, b: GridWindow) => a.first === b.first && a.last === b.last && a.above === b.above && a.below === b.below;

/** The columns the grid laid out: its resolved tracks, one length each. */
function columnsOf(style: CSSStyleDeclaration): number {
  return Math.max(1, style.gridTemplateColumns.split(" ").filter((track) => track.endsWith("px")).length);
}

/**
 * Which of a CSS grid's `count` items to draw: the rows near the visible part of the element
 * that scrolls it. Measured again as it scrolls or changes size, and whenever a drawing moved
 * something (`layoutKey`: the density, which changes the columns); a row's height is the first
 * drawn item's. The grid takes `above` and `below` as its top and bottom padding.
 */
export function useGridWindow(gridRef: RefObject<HTMLElement | null>, count: number, layoutKey: string): GridWindow {
  const [drawn, setDrawn] = useState<GridWindow>(() =>
    gridWindow({ count, columns: 1, rowHeight: ESTIMATED_ROW_PX, gap: 0, top: 0, height: UNMEASURED_VIEWPORT_PX }),
  );

  const measure = () => {
    const grid = gridRef.current;
    if (!grid) return;
    const scroller = scrollParent(grid);
    const style = getComputedStyle(grid);
    const rowHeight = grid.firstElementChild?.getBoundingClientRect().height || ESTIMATED_ROW_PX;
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
    const height = (scroller ? scroller.clientHeight : globalThis.innerHeight) || UNMEASURED_VIEWPORT_PX;
    const next = gridWindow({
      count,
      columns: columnsOf(style),
      rowHeight,
      gap: parseFloat(style.rowGap) || 0,
      top: viewTop - grid.getBoundingClientRect().top,
      height,
    });
    setDrawn((current) => (sameWindow(current, next) ? current : next));
  };

  // After every drawing: the rows drawn may be measured for the first time, the grid may have
  // moved. A drawing that changes nothing sets nothing.
  useLayoutEffect(measure);

  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const scroller = scrollParent(grid);
    const target: HTMLElement | Window = scroller ?? globalThis.window;
    target.addEventListener("scroll", measure, { passive: true });
    const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    resizes?.observe(grid);
    if (scroller) resizes?.observe(scroller);
    return () => {
      target.removeEventListener("scroll", measure);
      resizes?.disconnect();
    };
    // The listeners read the count and the grid through `measure` as it was made for this drawing.
  }, [count, layoutKey]);

  return drawn;
}
