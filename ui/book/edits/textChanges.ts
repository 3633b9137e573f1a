/**
 * The author's edits as changes rather than whole texts. A change (the code editor's own
 * `ChangeSet`) says which characters of one text were replaced by what; it can be composed with
 * the next one, mapped over another program's change, and turned into the lines of the text it
 * was made on that it touches, which is what the merge with another program's edit compares.
 */
import { ChangeSet, type ChangeSpec } from "@codemirror/state";
import { detachedText } from "../../platform/detachedText";
import { diffLines, type LineHunk } from "./lineDiff";

/** Offsets at which the lines of `text` begin. */
export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) starts.push(at + 1);
  return starts;
}

/** The line of `starts` that holds offset `at` (a line break belongs to the line it ends). */
function lineAt(starts: readonly number[], at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** `text` with `changes` applied. */
export function applyChanges(changes: ChangeSet, text: string): string {
  if (changes.empty) return text;
  let out = "";
  let at = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out += text.slice(at, fromA) + inserted.toString();
    at = toA;
  });
  return out + text.slice(at);
}

/** Where `changes` first touch the text they were made on (its length when they touch nothing). */
export function firstChanged(changes: ChangeSet): number {
  let from = changes.length;
  changes.iterChangedRanges((fromA) => (from = Math.min(from, fromA)));
  return from;
}

/** The change that takes back `changes`, made on `before`. */
export function invertChanges(changes: ChangeSet, before: string): ChangeSet {
  const specs: ChangeSpec[] = [];
  // Kept in an undo history: the words taken back must not hold on to the whole of `before`.
  changes.iterChanges((fromA, toA, fromB, toB) => specs.push({ from: fromB, to: toB, insert: detachedText(before.slice(fromA, toA)) }));
  return ChangeSet.of(specs, changes.newLength);
}

/** Offsets `[from, to)` of `text` that hold lines `[start, end)`, with the line break that ties them to the rest. */
function replacementOf(starts: readonly number[], length: number, hunk: LineHunk): ChangeSpec {
  const lines = starts.length;
  const { start, end } = hunk;
  const body = hunk.lines.join("\n");
  if (end < lines) {
    return { from: starts[start], to: starts[end], insert: hunk.lines.length > 0 ? body + "\n" : "" };
  }
  // Lines added after the last one.
  if (start === lines) return { from: length, to: length, insert: hunk.lines.length > 0 ? "\n" + body : "" };
  if (start > 0) {
    return { from: starts[start] - 1, to: length, insert: hunk.lines.length > 0 ? "\n" + body : "" };
  }
  return { from: 0, to: length, insert: body };
}

/** Keeps only the characters a replacement really changes, so that a caret or an undo beside it keeps its place. */
function trimmed(text: string, spec: { from: number; to: number; insert: string }): ChangeSpec {
  let { from, to, insert } = spec;
  let head = 0;
  const limit = Math.min(to - from, insert.length);
  while (head < limit && text.charCodeAt(from + head) === insert.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < limit - head && text.charCodeAt(to - 1 - tail) === insert.charCodeAt(insert.length - 1 - tail)) tail++;
  from += head;
  to -= tail;
  // Cut from a whole text; the change may outlive it (an editor's lines, a pending write).
  insert = detachedText(insert.slice(head, insert.length - tail));
  return { from, to, insert };
}

/** The change of `text` that line hunks over it make. */
export function changesOfHunks(text: string, hunks: readonly LineHunk[], starts: readonly number[] = lineStarts(text)): ChangeSet {
  const specs: ChangeSpec[] = [];
  for (const hunk of hunks) {
    specs.push(trimmed(text, replacementOf(starts, text.length, hunk) as { from: number; to: number; insert: string }));
  }
  return ChangeSet.of(specs, text.length);
}

/**
 * The change from `before` to `after`, line by line: for a text that was handed over whole (a
 * view's new text of a file), the lines it changed. Only the stretch between what the two share
 * at both ends is compared.
 */
export function changeBetween(before: string, after: string): ChangeSet {
  if (before === after) return ChangeSet.empty(before.length);
  const limit = Math.min(before.length, after.length);
  let head = 0;
  while (head < limit && before.charCodeAt(head) === after.charCodeAt(head)) head++;
  let tail = 0;
  while (tail < limit - head && before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) tail++;
  // Widened to whole lines, so that the lines compared are the texts' own.
  const from = head === 0 ? 0 : before.lastIndexOf("\n", head - 1) + 1;
  const beforeEnd = lineEndAt(before, before.length - tail);
  const afterEnd = after.length - (before.length - beforeEnd);
  const window = before.slice(from, beforeEnd);
  const hunks = diffLines(window.split("\n"), after.slice(from, afterEnd).split("\n"));
  const inWindow = changesOfHunks(window, hunks);
  const specs: ChangeSpec[] = [];
  inWindow.iterChanges((fromA, toA, _fromB, _toB, inserted) => specs.push({ from: from + fromA, to: from + toA, insert: inserted.toString() }));
  return ChangeSet.of(specs, before.length);
}

function lineEndAt(text: string, at: number): number {
  const end = text.indexOf("\n", at);
  return end === -1 ? text.length : end;
}

/**
 * The lines of `base` that `changes` touch, with the author's lines for each stretch as `mine`
 * (the text after them) holds them: the author's change as the merge sees it. Lines the
 * stretch shares with the base at its ends are left out, so that a line typed under another
 * one is an insertion there, not a change of the line above.
 */
export function hunksOfChanges(base: string, changes: ChangeSet, mine: string, starts: readonly number[] = lineStarts(base)): LineHunk[] {
  const hunks: LineHunk[] = [];
  let open: { start: number; end: number; mineFrom: number; mineTo: number } | null = null;
  const close = () => {
    if (!open) return;
    const baseLines = base.slice(starts[open.start], open.end < starts.length ? starts[open.end] - 1 : base.length).split("\n");
    const mineLines = mine.slice(open.mineFrom, open.mineTo).split("\n");
    let head = 0;
    while (head < baseLines.length && head < mineLines.length && baseLines[head] === mineLines[head]) head++;
    let tail = 0;
    while (
      tail < baseLines.length - head &&
      tail < mineLines.length - head &&
      baseLines[baseLines.length - 1 - tail] === mineLines[mineLines.length - 1 - tail]
    ) {
      tail++;
    }
    if (head < baseLines.length - tail || head < mineLines.length - tail) {
      hunks.push({ start: open.start + head, end: open.end - tail, lines: mineLines.slice(head, mineLines.length - tail) });
    }
    open = null;
  };
  changes.iterChanges((fromA, toA, fromB, toB) => {
    const start = lineAt(starts, fromA);
    const last = lineAt(starts, toA);
    // The author's text from the start of the first line touched to the end of the last one.
    const mineFrom = fromB - (fromA - starts[start]);
    const lastEnd = last + 1 < starts.length ? starts[last + 1] - 1 : base.length;
    const mineTo = toB + (lastEnd - toA);
    if (open && start <= open.end - 1) {
      open.end = last + 1;
      open.mineTo = mineTo;
    } else {
      close();
      open = { start, end: last + 1, mineFrom, mineTo };
    }
  });
  close();
  return hunks;
}
