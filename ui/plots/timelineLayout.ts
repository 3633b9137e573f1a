// Geometry of the plot timeline and of the chapter-by-plot matrix: the grid of steps or
// chapters, which of its columns lie in view, the bars, the link curves, and the bar drags.

import type { EffectiveRange, PlotRow, StepRange } from "./plotRows";

export const ROW_HEIGHT = 30;
export const BAR_HEIGHT = 18;
export const BAR_TOP = 6;
export const HEADER_HEIGHT = 34;
export const DEFAULT_STEP_WIDTH = 28;
export const MIN_STEP_WIDTH = 8;
export const MAX_STEP_WIDTH = 80;
export const ZOOM_STEP = 4;
/**
 * The timeline never runs past this step: a number range in a title (an ISBN, a telephone
 * number) must not make a grid of millions of columns. Longer bars are cut at the edge.
 */
export const MAX_LAST_STEP = 999;
/** Columns drawn beyond the visible ones on each side, so that a scroll shows no gap. */
const OVERSCAN = 4;
/** Width assumed before the scrolling pane has been measured. */
const UNMEASURED_WIDTH = 1600;

export function zoomed(width: number, direction: 1 | -1, min: number, max: number): number {
  return Math.min(max, Math.max(min, width + direction * ZOOM_STEP));
}

/** The last step of the grid: 3 past the largest own end (at least 10), capped. */
export function lastStepOf(rows: readonly PlotRow[]): number {
  let largest = 10;
  for (const row of rows) if (row.end !== null && row.end > largest) largest = row.end;
  return Math.min(MAX_LAST_STEP, largest + 3);
}

/** How many plots run at each step, counting own ranges only. */
export function runningCounts(rows: readonly PlotRow[], lastStep: number): Int32Array {
  // Differences first: a long range costs two writes, not one per step.
  const delta = new Int32Array(lastStep + 2);
  for (const row of rows) {
    if (row.start === null || row.end === null || row.start > lastStep) continue;
    delta[row.start] += 1;
    delta[Math.min(row.end, lastStep) + 1] -= 1;
  }
  const counts = new Int32Array(lastStep + 1);
  let running = 0;
  for (let step = 0; step <= lastStep; step++) {
    running += delta[step];
    counts[step] = running;
  }
  return counts;
}

/** Steps whose number is printed: every 1, 5 or 10 by the step width. */
export function stepLabelEvery(stepWidth: number): number {
  return stepWidth >= 22 ? 1 : stepWidth >= 12 ? 5 : 10;
}

/** Chapters whose number is printed in the matrix: every 1, 5 or 10 by the column width. */
export function chapterLabelEvery(columnWidth: number): number {
  return columnWidth >= 20 ? 1 : columnWidth >= 10 ? 5 : 10;
}

export function countClass(count: number): string {
  return `c${Math.min(4, Math.max(1, count))}`;
}

/** The columns [first, last] to draw for a pane scrolled to `scrollLeft` and `width` wide. */
export function visibleColumns(scrollLeft: number, width: number, columnWidth: number, count: number): { first: number; last: number } {
  if (count <= 0) return { first: 0, last: -1 };
  const shown = width > 0 ? width : UNMEASURED_WIDTH;
  const first = Math.max(0, Math.floor(Math.max(0, scrollLeft) / columnWidth) - OVERSCAN);
  const last = Math.min(count - 1, Math.ceil((Math.max(0, scrollLeft) + shown) / columnWidth) + OVERSCAN);
  return { first, last };
}

export function rowCentre(index: number): number {
  return HEADER_HEIGHT + index * ROW_HEIGHT + ROW_HEIGHT / 2;
}

export function canvasHeight(rowCount: number): number {
  return HEADER_HEIGHT + rowCount * ROW_HEIGHT + 8;
}

/** A bar's left edge and width, cut to the grid. */
export function barGeometry(range: StepRange, stepWidth: number, lastStep: number): { left: number; width: number } | null {
  if (range.start > lastStep) return null;
  const start = Math.max(0, range.start);
  const end = Math.min(range.end, lastStep);
  return { left: start * stepWidth, width: (end - start + 1) * stepWidth };
}

export type BarDragMode = "move" | "start" | "end";

/** The range while a bar is dragged by `delta` steps. */
export function draggedRange(initial: StepRange, mode: BarDragMode, delta: number): StepRange {
  if (mode === "move") {
    const shift = Math.max(delta, -initial.start);
    return { start: initial.start + shift, end: initial.end + shift };
  }
  if (mode === "start") return { start: Math.min(initial.end, Math.max(0, initial.start + delta)), end: initial.end };
  return { start: initial.start, end: Math.max(initial.start, initial.end + delta) };
}

export function stepDelta(pointerX: number, startX: number, stepWidth: number): number {
  return Math.round((pointerX - startX) / stepWidth);
}

export interface LinkCurve {
  sourceKey: string;
  targetId: string;
  path: string;
}

/** The arrows between plots: one per listed id naming a row, when both rows have a bar. */
export function linkCurves(
  rows: readonly PlotRow[],
  ranges: ReadonlyMap<string, EffectiveRange | null>,
  stepWidth: number,
  lastStep: number,
): LinkCurve[] {
  const indexById = new Map<string, number>();
  rows.forEach((row, index) => {
    if (row.id !== "" && !indexById.has(row.id)) indexById.set(row.id, index);
  });
  const curves: LinkCurve[] = [];
  rows.forEach((row, sourceIndex) => {
    const source = ranges.get(row.key);
    if (!source) return;
    for (const id of new Set(row.links)) {
      const targetIndex = indexById.get(id);
      if (targetIndex === undefined) continue;
      const target = ranges.get(rows[targetIndex].key);
      if (!target) continue;
      const x1 = (Math.min(source.end, lastStep) + 1) * stepWidth + 8;
      const x2 = Math.min(target.start, lastStep + 1) * stepWidth;
      const y1 = rowCentre(sourceIndex);
      const y2 = rowCentre(targetIndex);
      const d = Math.max(24, Math.abs(x2 - x1) / 2);
      curves.push({ sourceKey: row.key, targetId: id, path: `M ${x1} ${y1} C ${x1 + d} ${y1}, ${x2 - d} ${y2}, ${x2} ${y2}` });
    }
  });
  return curves;
}
