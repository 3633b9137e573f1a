// Where a chapter shown alone in the source editor stands in the book: whether an edit keeps it
// one whole chapter, and the chapter heading above a line.

import type { ChangeSet, Text } from "@codemirror/state";
import { headingLevelOf } from "./orgEditorSetup";

/**
 * Whether a chapter-scoped document still is one whole chapter after an edit: its first line a
 * heading, and no later line a heading of the same or a higher level (which would end the
 * chapter there and push the rest of the document out of the editor). Only the changed lines
 * are read, unless the first line changed, which can change what counts as the chapter's end.
 */
export function scopeStillHolds(doc: Text, changes: ChangeSet): boolean {
  const level = headingLevelOf(doc.line(1).text);
  if (level === 0) return false;
  let firstLineTouched = false;
  let broken = false;
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    if (broken) return;
    const first = doc.lineAt(fromB).number;
    const last = doc.lineAt(toB).number;
    if (first === 1) firstLineTouched = true;
    for (let n = Math.max(first, 2); n <= last; n++) {
      const found = headingLevelOf(doc.line(n).text);
      if (found > 0 && found <= level) broken = true;
    }
  });
  if (broken) return false;
  if (!firstLineTouched) return true;
  for (let n = 2; n <= doc.lines; n++) {
    const found = headingLevelOf(doc.line(n).text);
    if (found > 0 && found <= level) return false;
  }
  return true;
}

/** The nearest heading line at or above `line` (1-based) whose level is at most `level`, 0-based; or null. */
export function chapterHeadingAbove(doc: Text, line: number, level: number): number | null {
  for (let n = line; n >= 1; n--) {
    const found = headingLevelOf(doc.line(n).text);
    if (found > 0 && found <= level) return n - 1;
  }
  return null;
}

/** The same search in a plain text, among its lines before `beforeLine` (0-based). */
export function chapterHeadingAboveInText(text: string, beforeLine: number, level: number): number | null {
  const lines = text.split("\n", beforeLine);
  for (let n = lines.length - 1; n >= 0; n--) {
    const found = headingLevelOf(lines[n]);
    if (found > 0 && found <= level) return n;
  }
  return null;
}
