import { startTransition, useEffect, useState } from "react";

/**
 * The last `value` that stayed unchanged for `delay` milliseconds: fast-changing input (every
 * keystroke) reaches expensive work only once it settles. What follows from the settled value
 * is drawn as a transition, in slices that give way to the next keystroke: in a whole book the
 * outline and the counts redraw many rows, and an author who types again after a pause must
 * not wait for them.
 */
export function useDebouncedValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => startTransition(() => setSettled(value)), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}
