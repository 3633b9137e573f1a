/**
 * Applies the author's change to a text that another program changed meanwhile. The author's
 * change is what lies between `base` (the text the edit was made against) and `mine`; the
 * other program's is what lies between `base` and `theirs`. Both are kept unless they change
 * the very same lines of `base` (two different insertions at one place count as that too);
 * then there is no merged text, and the caller keeps the two apart (the author's on screen,
 * the other on disk). Changes of neighbouring lines are no conflict: the fields of a record
 * stand on neighbouring lines.
 */
import { diffIndices } from "node-diff3";

export type LineMerge = { ok: true; text: string } | { ok: false };

/** One side's replacement of base lines [start, end) by `lines`. */
interface Hunk {
  start: number;
  end: number;
  lines: string[];
}

function hunksOf(base: string[], other: string[]): Hunk[] {
  return diffIndices(base, other).map(({ buffer1: [start, length], buffer2: [otherStart, otherLength] }) => ({
    start,
    end: start + length,
    lines: other.slice(otherStart, otherStart + otherLength),
  }));
}

function sameHunk(a: Hunk, b: Hunk): boolean {
  return a.start === b.start && a.end === b.end && a.lines.length === b.lines.length && a.lines.every((line, k) => line === b.lines[k]);
}

function clash(a: Hunk, b: Hunk): boolean {
  if (a.start === a.end && b.start === b.end) return a.start === b.start;
  return a.start < b.end && b.start < a.end;
}

/** Lines the three texts share at their start and, after those, at their end. */
function sharedEnds(texts: readonly string[][]): { prefix: number; suffix: number } {
  const shortest = Math.min(...texts.map((lines) => lines.length));
  let prefix = 0;
  while (prefix < shortest && texts.every((lines) => lines[prefix] === texts[0][prefix])) prefix++;
  let suffix = 0;
  const at = (lines: string[]) => lines[lines.length - 1 - suffix];
  while (suffix < shortest - prefix && texts.every((lines) => at(lines) === at(texts[0]))) suffix++;
  return { prefix, suffix };
}

/**
 * What a clash of the very same lines gives: no merged text ("refuse"), or the author's lines
 * there and the other program's everywhere else ("mine": for typing in an editor, which the
 * author was told is kept).
 */
export type OnClash = "refuse" | "mine";

export function mergeLines(base: string, mine: string, theirs: string, onClash: OnClash = "refuse"): LineMerge {
  if (mine === base || mine === theirs) return { ok: true, text: theirs };
  if (theirs === base) return { ok: true, text: mine };
  const all = [base, mine, theirs].map((text) => text.split("\n"));
  // What all three share at both ends is left out of the comparison, whose cost grows with
  // what it is given: a manuscript differs in a few places. One shared line is kept on each
  // side, so that a change next to the cut is still seen beside its neighbour.
  const shared = sharedEnds(all);
  const prefix = Math.max(0, shared.prefix - 1);
  const suffix = Math.max(0, shared.suffix - 1);
  const [baseLines, mineLines, theirLines] = all.map((lines) => lines.slice(prefix, lines.length - suffix));
  const ours = hunksOf(baseLines, mineLines);
  const others = hunksOf(baseLines, theirLines);
  const taken: Hunk[] = [];
  for (const other of others) {
    if (onClash === "mine" && ours.some((hunk) => clash(hunk, other) && !sameHunk(hunk, other))) continue;
    taken.push(other);
  }
  for (const hunk of ours) {
    if (others.some((other) => sameHunk(hunk, other))) continue;
    if (onClash === "refuse" && others.some((other) => clash(hunk, other))) return { ok: false };
    taken.push(hunk);
  }
  // Applied from the end, so that each hunk's base positions still hold; at one position an
  // insertion goes before the lines the other side replaced there.
  taken.sort((a, b) => b.start - a.start || b.end - a.end);
  const merged = [...baseLines];
  for (const hunk of taken) merged.splice(hunk.start, hunk.end - hunk.start, ...hunk.lines);
  const [whole] = all;
  return { ok: true, text: [...whole.slice(0, prefix), ...merged, ...whole.slice(whole.length - suffix)].join("\n") };
}
