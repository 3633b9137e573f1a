// A block in the preview shows its line only in part, and not quite as written: a heading's tags
// become badges, links and emphasis are rebuilt from their markup, leading and trailing blanks
// are gone, and the engine turns blanks into no-break spaces (and back) around the caret as the
// author types. Reading the whole line back from the page would therefore rewrite what the
// author never touched. Instead the author's change is found between the block's text before and
// after the keys, and only that change is put on the line as written, at the place where the
// shown text stands in it.

import { diffLines } from "../book/edits/lineDiff";

const NO_BREAK_SPACE = /\u00a0/g;
const BYTE_ORDER_MARK = /\ufeff/g;
/** Blanks the engine makes into one another around the caret: a tab, a no-break space, a blank. */
const SWAPPED_BLANKS = /[\t\u00a0]/g;

/**
 * The characters of a text as compared: a tab or a no-break space counts as a blank, since the
 * engine turns the blanks beside a key typed into blanks or no-break spaces as it pleases.
 */
function keysOf(text: string): string[] {
  return text.replace(SWAPPED_BLANKS, " ").split("");
}

/**
 * The characters the author typed for `inserted` (a stretch of the page's text): the keys
 * themselves when `typed` (what the keys gave, in order) holds them, so that a no-break space
 * typed stays one; else the page's text, its no-break spaces as blanks (the engine makes them
 * of the blanks typed at a block's end).
 */
function typedFor(inserted: string, typed: string): string {
  if (inserted === "") return inserted;
  const at = typed.replace(SWAPPED_BLANKS, " ").indexOf(inserted.replace(SWAPPED_BLANKS, " "));
  return at === -1 ? inserted.replace(NO_BREAK_SPACE, " ") : typed.slice(at, at + inserted.length);
}

/** Text [from, to) of one text became [newFrom, newTo) of the other. */
interface Hunk {
  from: number;
  to: number;
  newFrom: number;
  newTo: number;
}

function hunksBetween(before: readonly string[], after: readonly string[]): Hunk[] {
  let shift = 0;
  return diffLines(before, after).map((hunk) => {
    const found = { from: hunk.start, to: hunk.end, newFrom: hunk.start + shift, newTo: hunk.start + shift + hunk.lines.length };
    shift += hunk.lines.length - (hunk.end - hunk.start);
    return found;
  });
}

/** How many characters around a hunk are the very same on both sides (no-break spaces told apart). */
function sameAround(before: string, after: string, hunk: Hunk, reach: number): number {
  let same = 0;
  for (let k = 1; k <= reach; k++) {
    if (hunk.from - k >= 0 && before[hunk.from - k] === after[hunk.newFrom - k]) same++;
    if (hunk.to + k - 1 < before.length && before[hunk.to + k - 1] === after[hunk.newTo + k - 1]) same++;
  }
  return same;
}

const BLANK = /\s/;
const WORD = /[\p{L}\p{N}]/u;

/** Whether characters `at - 1` and `at` are a blank and a sign that go together (" :", "« "). */
function boundAt(text: string, at: number): boolean {
  if (at <= 0 || at >= text.length) return false;
  const [left, right] = [text[at - 1], text[at]];
  const sign = (c: string) => !BLANK.test(c) && !WORD.test(c);
  return (BLANK.test(left) && sign(right)) || (sign(left) && BLANK.test(right));
}

/** How many blanks the hunk would part from the sign they stand beside. */
function partedBlanks(before: string, hunk: Hunk): number {
  return Number(boundAt(before, hunk.from)) + (hunk.to > hunk.from ? Number(boundAt(before, hunk.to)) : 0);
}

/**
 * A blank typed beside a blank (or a word deleted with the blank on one side of it) could stand
 * on either side of that blank. It is put where no blank is parted from the sign it stands
 * beside (French typography binds a no-break space to its colon or its guillemet, and the engine
 * may well have made it a plain blank in the page meanwhile), and else where the characters
 * around it are the very ones they were.
 */
function placeAmongBlanks(before: string, after: string, keysBefore: readonly string[], keysAfter: readonly string[], hunks: Hunk[]): void {
  for (let k = 0; k < hunks.length; k++) {
    const hunk = hunks[k];
    const insertion = hunk.from === hunk.to;
    const deletion = hunk.newFrom === hunk.newTo;
    if (insertion === deletion) continue;
    const low = k > 0 ? hunks[k - 1].to + 1 : 0;
    const high = k + 1 < hunks.length ? hunks[k + 1].from - 1 : before.length;
    // The moved text as compared, and whether it can move one character left or right.
    const moved = insertion ? keysAfter : keysBefore;
    const [start, end] = insertion ? [hunk.newFrom, hunk.newTo] : [hunk.from, hunk.to];
    const candidates: Hunk[] = [hunk];
    for (let shift = 1; hunk.from - shift >= low; shift++) {
      if (moved[end - shift] !== keysBefore[hunk.from - shift]) break;
      candidates.push(slid(hunk, -shift));
    }
    for (let shift = 1; hunk.to + shift <= high; shift++) {
      if (moved[start + shift - 1] !== (insertion ? keysBefore : keysAfter)[insertion ? hunk.from + shift - 1 : hunk.newFrom + shift - 1]) break;
      candidates.push(slid(hunk, shift));
    }
    if (candidates.length === 1) continue;
    const reach = candidates.length + 1;
    const rank = (candidate: Hunk) => [partedBlanks(before, candidate), -sameAround(before, after, candidate, reach)];
    let best = hunk;
    let bestRank = rank(hunk);
    for (const candidate of candidates) {
      const next = rank(candidate);
      if (next[0] < bestRank[0] || (next[0] === bestRank[0] && next[1] < bestRank[1])) [best, bestRank] = [candidate, next];
    }
    hunks[k] = best;
  }
}

function slid(hunk: Hunk, by: number): Hunk {
  return { from: hunk.from + by, to: hunk.to + by, newFrom: hunk.newFrom + by, newTo: hunk.newTo + by };
}

/**
 * Where each place between the shown characters stands in the line. `after` is the place past
 * what the line holds there and the page never showed (a byte-order mark, leading blanks),
 * `before` the place ahead of it (trailing blanks, a link's label as written); they differ only at
 * such hidden text. `reworded` are the stretches the page shows otherwise than written.
 */
function placesInLine(shown: readonly string[], line: readonly string[]) {
  const before: number[] = new Array(shown.length + 1);
  const after: number[] = new Array(shown.length + 1);
  const reworded: Hunk[] = [];
  let p = 0;
  let shift = 0;
  for (const hunk of hunksBetween(shown, line)) {
    for (; p < hunk.from; p++) before[p] = after[p] = p + shift;
    if (hunk.from === hunk.to) {
      before[p] = hunk.newFrom;
      after[p] = hunk.newTo;
      p++;
    } else {
      // Places inside a reworded stretch have none of their own: an edit there takes in the
      // whole stretch.
      reworded.push(hunk);
      before[p] = after[p] = hunk.newFrom;
      p = hunk.to;
    }
    shift = hunk.newTo - hunk.to;
  }
  for (; p <= shown.length; p++) if (before[p] === undefined) before[p] = after[p] = p + shift;
  return { before, after, reworded };
}

/** The hunk widened over every reworded stretch it reaches into (the new text holds those characters unchanged). */
function widened(hunk: Hunk, reworded: readonly Hunk[]): Hunk {
  let { from, to } = hunk;
  for (const stretch of reworded) {
    const overlaps = from < stretch.to && stretch.from < to;
    const inside = from === to && stretch.from < from && from < stretch.to;
    if (!overlaps && !inside) continue;
    from = Math.min(from, stretch.from);
    to = Math.max(to, stretch.to);
  }
  return { from, to, newFrom: hunk.newFrom - (hunk.from - from), newTo: hunk.newTo + (to - hunk.to) };
}

/**
 * `line` with the change that turned `shownBefore` into `shownAfter` (the line as the page held
 * it before and after the author's keys, no-break spaces as the page holds them), and nothing
 * else: every character of the line the change does not reach stays as written. `typed` is what
 * the author's keys gave meanwhile: the words typed are written as typed (see `typedFor`).
 */
export function applyShownEdit(line: string, shownBefore: string, shownAfter: string, typed = ""): string {
  if (shownBefore === shownAfter) return line;
  const keysBefore = keysOf(shownBefore);
  const keysAfter = keysOf(shownAfter);
  const hunks = hunksBetween(keysBefore, keysAfter);
  placeAmongBlanks(shownBefore, shownAfter, keysBefore, keysAfter, hunks);
  const places = placesInLine(keysBefore, keysOf(line));
  // Widened hunks may meet: they are then one.
  const changes: Hunk[] = [];
  for (const hunk of hunks.map((one) => widened(one, places.reworded))) {
    const last = changes[changes.length - 1];
    if (last && hunk.from < last.to) {
      if (hunk.to > last.to) [last.to, last.newTo] = [hunk.to, hunk.newTo];
    } else changes.push(hunk);
  }
  let out = "";
  let at = 0;
  for (const change of changes) {
    const insertion = change.from === change.to;
    // Typed at the very start, the words go after what the page never showed there; anywhere
    // else right after the character they follow.
    const start = insertion ? (change.from === 0 ? places.after[0] : places.before[change.from]) : places.after[change.from];
    const end = insertion ? start : places.before[change.to];
    // A byte-order mark is never typed: one in the new text is the line's own, shown at its start.
    const written = typedFor(shownAfter.slice(change.newFrom, change.newTo), typed).replace(BYTE_ORDER_MARK, "");
    out += line.slice(at, start) + written;
    at = end;
  }
  return out + line.slice(at);
}

/**
 * Where the place `at` characters into `shown` (the line as the page shows it) stands in `line`:
 * right after the character it follows, or at the line's very start for the shown text's start.
 * Null at the shown text's end, and inside a stretch the page shows otherwise than written (a
 * link's label): there is no place of the line there.
 */
export function placeInLine(line: string, shown: string, at: number): number | null {
  if (at <= 0) return 0;
  if (at >= shown.length) return null;
  const places = placesInLine(keysOf(shown), keysOf(line));
  if (places.reworded.some((stretch) => stretch.from < at && at < stretch.to)) return null;
  return places.before[at] ?? null;
}
