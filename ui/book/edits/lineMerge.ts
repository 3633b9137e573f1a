/**
 * Applies the author's change to a text that another program changed meanwhile. The author's
 * change is what lies between `base` (the text the edit was made against) and `mine`; the
 * other program's is what lies between `base` and `theirs`. Both are kept when they touch
 * different lines; when they touch the same lines there is no merged text, and the caller
 * keeps the two apart (the author's on screen, the other on disk).
 */
import { diff3Merge } from "node-diff3";

export type LineMerge = { ok: true; text: string } | { ok: false };

function commonPrefixLines(texts: readonly string[][]): number {
  const shortest = Math.min(...texts.map((lines) => lines.length));
  let count = 0;
  while (count < shortest && texts.every((lines) => lines[count] === texts[0][count])) count++;
  return count;
}

function commonSuffixLines(texts: readonly string[][], prefix: number): number {
  const room = Math.min(...texts.map((lines) => lines.length)) - prefix;
  let count = 0;
  const at = (lines: string[]) => lines[lines.length - 1 - count];
  while (count < room && texts.every((lines) => at(lines) === at(texts[0]))) count++;
  return count;
}

export function mergeLines(base: string, mine: string, theirs: string): LineMerge {
  if (mine === base || mine === theirs) return { ok: true, text: theirs };
  if (theirs === base) return { ok: true, text: mine };
  const all = [base, mine, theirs].map((text) => text.split("\n"));
  // The lines every text shares at both ends are left out of the comparison: a book's
  // manuscript differs in a few places, and the comparison costs grow with what it is given.
  const prefix = commonPrefixLines(all);
  const suffix = commonSuffixLines(all, prefix);
  const [o, a, b] = all.map((lines) => lines.slice(prefix, lines.length - suffix));
  const merged: string[] = [];
  for (const region of diff3Merge(a, o, b, { excludeFalseConflicts: true })) {
    if (region.conflict) return { ok: false };
    if (region.ok) merged.push(...region.ok);
  }
  const [first] = all;
  return { ok: true, text: [...first.slice(0, prefix), ...merged, ...first.slice(first.length - suffix)].join("\n") };
}
