import { startTransition, useEffect, useState } from "react";

/**
 * Waits started in the same millisecond with the same delay run out together and settle their
 * values in one drawing. The book's outline and its counts both settle 400 ms after the same
 * keystroke; with a timer each, a whole book was drawn twice at every pause, and a key pressed
 * meanwhile waited for both.
 */
interface Batch {
  startedAt: number;
  timer: ReturnType<typeof setTimeout>;
  settles: Set<() => void>;
}

const lastBatches = new Map<number, Batch>();

function settleAfter(delay: number, settle: () => void): () => void {
  const now = Date.now();
  let batch = lastBatches.get(delay);
  if (!batch || batch.startedAt !== now) {
    const settles = new Set<() => void>();
    const timer = setTimeout(() => {
      if (lastBatches.get(delay) === created) lastBatches.delete(delay);
      startTransition(() => settles.forEach((run) => run()));
    }, delay);
    const created: Batch = { startedAt: now, timer, settles };
    lastBatches.set(delay, created);
    batch = created;
  }
  const joined = batch;
  joined.settles.add(settle);
  return () => {
    joined.settles.delete(settle);
    if (joined.settles.size > 0) return;
    clearTimeout(joined.timer);
    if (lastBatches.get(delay) === joined) lastBatches.delete(delay);
  };
}

/**
 * The last `value` that stayed unchanged for `delay` milliseconds: fast-changing input (every
 * keystroke) reaches expensive work only once it settles. What follows from the settled value
 * is drawn as a transition, in slices that give way to the next keystroke: in a whole book the
 * outline and the counts redraw many rows, and an author who types again after a pause must
 * not wait for them.
 */
export function useDebouncedValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => settleAfter(delay, () => setSettled(value)), [value, delay]);
  return settled;
}
