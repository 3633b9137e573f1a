import { useEffect, useState } from "react";

/**
 * The last `value` that stayed unchanged for `delay` milliseconds: fast-changing input (every
 * keystroke) reaches expensive work only once it settles.
 */
export function useDebouncedValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}
