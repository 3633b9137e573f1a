// Keeping the source editor and the book's text in step without work that grows with the book.

import { ChangeSet, type Text } from "@codemirror/state";
import { headingLevelOf } from "./orgEditorSetup";

/** The text after a change, built from the text before it; unchanged parts are not copied line by line. */
export function applyChangesToString(before: string, changes: ChangeSet): string {
  let out = "";
  let position = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out += before.slice(position, fromA) + inserted.toString();
    position = toA;
  });
  return out + before.slice(position);
}

/**
 * The smallest single replacement that turns `before` into `after`: their common start and
 * end are kept, so a caret outside the changed part stays where it was.
 */
export function minimalChange(before: string, after: string): { from: number; to: number; insert: string } | null {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let start = 0;
  while (start < limit && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (
    end < limit - start &&
    before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)
  ) {
    end++;
  }
  return { from: start, to: before.length - end, insert: after.slice(start, after.length - end) };
}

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
