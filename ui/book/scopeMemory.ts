/**
 * The chapter of the manuscript the author last isolated, kept per book in the web view's
 * storage, so that reopening the book shows that chapter again rather than the first part.
 */

import type { HeadingIndex } from "./chapterScope";

const KEY_PREFIX = "velmora-gui:chapter-scope:";

/** The isolated chapter: its position among the heading lines and its heading line as written. */
export interface RememberedScope {
  index: number;
  heading: string;
}

/** The chapter last isolated in a book; null: the whole book; undefined: nothing remembered. */
export function rememberedScope(bookPath: string): RememberedScope | null | undefined {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(KEY_PREFIX + bookPath);
  } catch {
    return undefined;
  }
  if (stored === null) return undefined;
  try {
    const value: unknown = JSON.parse(stored);
    if (value === null) return null;
    const { index, heading } = value as Partial<RememberedScope>;
    if (typeof index === "number" && Number.isInteger(index) && index >= 0 && typeof heading === "string") return { index, heading };
  } catch {
    // not JSON: as if nothing were remembered
  }
  return undefined;
}

export function rememberScope(bookPath: string, scope: RememberedScope | null): void {
  try {
    localStorage.setItem(KEY_PREFIX + bookPath, JSON.stringify(scope));
  } catch {
    // a refused storage only loses the choice: the book opens on its first chapter
  }
}

/** The heading line at a position of the index, as written. */
export function headingLineText(text: string, index: HeadingIndex, position: number): string {
  const heading = index.headings[position];
  if (!heading) return "";
  const end = text.indexOf("\n", heading.offset);
  return text.slice(heading.offset, end === -1 ? text.length : end);
}

/**
 * Where a remembered chapter stands in the text as it is now: at its old position when the
 * heading there is still the same; else at the one heading line that reads the same (headings
 * were added or removed above it by another program); else nowhere (undefined).
 */
export function findRememberedScope(text: string, index: HeadingIndex, remembered: RememberedScope | null): number | null | undefined {
  if (remembered === null) return null;
  if (headingLineText(text, index, remembered.index) === remembered.heading) return remembered.index;
  let found: number | undefined;
  for (let position = 0; position < index.headings.length; position++) {
    if (headingLineText(text, index, position) !== remembered.heading) continue;
    if (found !== undefined) return undefined;
    found = position;
  }
  return found;
}
