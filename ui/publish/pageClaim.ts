/**
 * One slot for the whole page, outliving the views that use it: a long action (a compilation,
 * an encryption) keeps running when its view goes away, and a view shown meanwhile must see it
 * and not start a second one.
 */
import { useSyncExternalStore } from "react";

export interface PageClaim<T> {
  /** Takes the slot for `holder`; false when someone already holds it. */
  claim(holder: T): boolean;
  /** Frees the slot if `holder` holds it. */
  release(holder: T): void;
  /** Who holds the slot, or null; the component is drawn again when that changes. */
  useHolder(): T | null;
}

export function createPageClaim<T>(): PageClaim<T> {
  let holder: T | null = null;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of Array.from(listeners)) listener();
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  return {
    claim(next) {
      if (holder !== null) return false;
      holder = next;
      notify();
      return true;
    },
    release(current) {
      if (holder !== current) return;
      holder = null;
      notify();
    },
    useHolder: () => useSyncExternalStore(subscribe, () => holder),
  };
}
