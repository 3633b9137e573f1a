/**
 * The book being compiled, if any. Two compilations of one book would write the same temporary
 * copy and the same EPUB, so the page runs one at a time; the mark outlives the export view
 * (the author may switch views and come back while pandoc runs).
 */
import { useSyncExternalStore } from "react";

let compiling: string | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** Marks `bookPath` as compiling; false when a compilation is already under way. */
export function claimCompilation(bookPath: string): boolean {
  if (compiling !== null) return false;
  compiling = bookPath;
  notify();
  return true;
}

export function releaseCompilation(bookPath: string): void {
  if (compiling !== bookPath) return;
  compiling = null;
  notify();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether a compilation runs anywhere on the page. */
export function useCompiling(): boolean {
  return useSyncExternalStore(subscribe, () => compiling !== null);
}
