/**
 * Lands the author's pending change on a text that another program changed meanwhile. The
 * author's change comes as hunks over `base`, the text it was made against; the other
 * program's is what lies between `base` and `theirs`, the file's latest text. The rules:
 *  - Hunks of the two sides that change different lines are both applied; identical hunks
 *    (same lines replaced by the same lines) are taken once.
 *  - Two insertions at one place are both kept, never a clash: the other program's lines
 *    first, since they are on disk already, then the author's.
 *  - Hunks whose ranges overlap clash.
 *  - A pure deletion on one side and an insertion by the other at the deletion's end, or
 *    inside it, clash: those are lines added under a record that was deleted, and applying
 *    both would hang them under the record above. An insertion at the deletion's start is
 *    no clash. Neither is a replacement beside an insertion or beside another replacement:
 *    a record's fields stand on neighbouring lines, and each may be changed by one side.
 *  - Clashes chain: hunks of both sides linked by clashes are one clash over the stretch of
 *    base they cover together. A clash whose two sides give the same lines is no clash.
 *  - In a clash, policy "mine" keeps the author's lines and names the other program's it
 *    replaced (`overridden`); policy "hold" keeps the other program's, leaves the author's
 *    out of what remains to be written and names both (`held`).
 *  - Under policy "mine", lines the other program deleted come back only where the author
 *    changed them: the author typing in a chapter another program cut (or has not finished
 *    writing back) brings back the lines typed in, never the whole chapter, which would stand
 *    twice once the other program writes it again.
 * So no line the other program wrote is dropped without being named in `overridden`.
 *
 * The work, past one line diff of `base` against `theirs`, is one sweep over both sides'
 * hunks in order.
 */
import { diffLines, sameLines, type LineHunk } from "./lineDiff";

export type { LineHunk } from "./lineDiff";

export type ClashPolicy = "mine" | "hold";

export interface HeldClash {
  /** Where the clash stands in the merged lines: the other program's lines [at, at + theirs.length) are there. */
  at: number;
  /** The base lines both sides changed. */
  baseStart: number;
  baseEnd: number;
  /** The author's lines for that stretch. */
  mine: string[];
  /** The other program's lines for that stretch (what the merged text holds there). */
  theirs: string[];
}

export interface Rebased {
  /** The merged text's lines. */
  lines: string[];
  /** The author's kept hunks, over `theirs` (the latest text): what remains to be written. */
  pending: LineHunk[];
  /**
   * The other program's kept hunks, over the author's text (base with all the author's
   * hunks): what the author's view must take in. A held clash is not among them: there the
   * author's view keeps its own lines, and `held` says how the file's differ.
   */
  outside: LineHunk[];
  /** Policy "hold": clashes left on disk as the other program wrote them. */
  held: HeldClash[];
  /** Policy "mine": the other program's lines the author's replaced. */
  overridden: { mine: string[]; theirs: string[] }[];
}

type Side = "mine" | "theirs";

interface Entry {
  hunk: LineHunk;
  side: Side;
  /** Union-find parent, an index into the entries. */
  parent: number;
}

const isInsertion = (hunk: LineHunk) => hunk.start === hunk.end;
const isDeletion = (hunk: LineHunk) => hunk.end > hunk.start && hunk.lines.length === 0;

/** Whether hunks of the two sides clash (identical hunks were set apart before). */
function clash(x: LineHunk, y: LineHunk): boolean {
  if (isInsertion(x) && isInsertion(y)) return false;
  if (x.start < y.end && y.start < x.end) return true;
  return (isDeletion(x) && isInsertion(y) && y.start === x.end) || (isDeletion(y) && isInsertion(x) && x.start === y.end);
}

function root(entries: Entry[], k: number): number {
  while (entries[k].parent !== k) {
    entries[k].parent = entries[entries[k].parent].parent;
    k = entries[k].parent;
  }
  return k;
}

/** Base lines [start, end) with `hunks` (sorted, inside that stretch) applied. */
function stretchWith(base: readonly string[], start: number, end: number, hunks: readonly LineHunk[]): string[] {
  const out: string[] = [];
  let at = start;
  for (const hunk of hunks) {
    for (let i = at; i < hunk.start; i++) out.push(base[i]);
    for (const line of hunk.lines) out.push(line);
    at = hunk.end;
  }
  for (let i = at; i < end; i++) out.push(base[i]);
  return out;
}

/**
 * The author's lines for a clash over base [start, end) under policy "mine": the author's hunks,
 * and between them the base lines, but for those the other program deleted (`theirs`' pure
 * deletions), which the author did not touch.
 */
function authorsStretch(base: readonly string[], start: number, end: number, mine: readonly LineHunk[], theirs: readonly LineHunk[]): string[] {
  const deletions = theirs.filter(isDeletion);
  const out: string[] = [];
  let d = 0;
  const keepBase = (from: number, to: number) => {
    for (let i = from; i < to; i++) {
      while (d < deletions.length && deletions[d].end <= i) d++;
      if (d < deletions.length && deletions[d].start <= i) continue;
      out.push(base[i]);
    }
  };
  let at = start;
  for (const hunk of mine) {
    keepBase(at, hunk.start);
    out.push(...hunk.lines);
    at = hunk.end;
  }
  keepBase(at, end);
  return out;
}

/** One thing applied at its place in base: a hunk of one side, a hunk both made, or a clash. */
interface Piece {
  start: number;
  end: number;
  /** At one place: insertions first, the other program's before the author's. */
  rank: number;
  kind: Side | "both" | "clash";
  hunk?: LineHunk;
  mine?: LineHunk[];
  theirs?: LineHunk[];
}

function checkHunks(base: readonly string[], hunks: readonly LineHunk[]): void {
  let at = 0;
  for (const hunk of hunks) {
    if (hunk.start < at || hunk.end < hunk.start || hunk.end > base.length) {
      throw new Error(`the author's hunks must be in order, within the base, and not overlap (at ${hunk.start}-${hunk.end})`);
    }
    at = hunk.end;
  }
}

export function rebase(base: readonly string[], mine: readonly LineHunk[], theirs: readonly string[], policy: ClashPolicy): Rebased {
  checkHunks(base, mine);
  const ours = mine.filter((hunk) => hunk.end > hunk.start || hunk.lines.length > 0);
  const others = diffLines(base, theirs);

  // Identical hunks are taken once and link to nothing: both sides agree there.
  const pieces: Piece[] = [];
  const agreedMine = new Uint8Array(ours.length);
  const agreedTheirs = new Uint8Array(others.length);
  for (let i = 0, j = 0; i < ours.length && j < others.length; ) {
    const m = ours[i];
    const t = others[j];
    if (m.start === t.start && m.end === t.end) {
      if (sameLines(m.lines, t.lines)) {
        agreedMine[i] = agreedTheirs[j] = 1;
        pieces.push({ start: t.start, end: t.end, rank: 0, kind: "both", hunk: t });
      }
      i++, j++;
    } else if (m.start < t.start || (m.start === t.start && m.end < t.end)) i++;
    else j++;
  }

  // Both sides' other hunks in base order (the other program's first at one place), each
  // linked to the hunks of the other side it clashes with. Those lie just before it: a
  // clash needs the earlier hunk to reach the later one's start, and one side's hunks do not
  // overlap, so the look back stops at the first that ends before.
  const entries: Entry[] = [];
  const seen: Record<Side, number[]> = { mine: [], theirs: [] };
  for (let i = 0, j = 0; i < ours.length || j < others.length; ) {
    if (i < ours.length && agreedMine[i]) {
      i++;
      continue;
    }
    if (j < others.length && agreedTheirs[j]) {
      j++;
      continue;
    }
    const takeMine =
      j >= others.length ||
      (i < ours.length && (ours[i].start < others[j].start || (ours[i].start === others[j].start && ours[i].end < others[j].end)));
    const hunk = takeMine ? ours[i++] : others[j++];
    const side: Side = takeMine ? "mine" : "theirs";
    const index = entries.length;
    entries.push({ hunk, side, parent: index });
    const before = seen[side === "mine" ? "theirs" : "mine"];
    for (let b = before.length - 1; b >= 0 && entries[before[b]].hunk.end >= hunk.start; b--) {
      if (clash(entries[before[b]].hunk, hunk)) entries[root(entries, before[b])].parent = root(entries, index);
    }
    seen[side].push(index);
  }

  const clashes = new Map<number, Piece>();
  for (let k = 0; k < entries.length; k++) {
    const { hunk, side } = entries[k];
    const top = root(entries, k);
    let piece = clashes.get(top);
    if (!piece) {
      piece = { start: hunk.start, end: hunk.end, rank: 0, kind: side, hunk, mine: [], theirs: [] };
      clashes.set(top, piece);
      pieces.push(piece);
    } else {
      piece.kind = "clash";
      piece.start = Math.min(piece.start, hunk.start);
      piece.end = Math.max(piece.end, hunk.end);
    }
    piece[side]!.push(hunk);
  }
  for (const piece of pieces) piece.rank = piece.kind === "mine" ? 1 : piece.kind === "clash" ? 2 : 0;
  pieces.sort((x, y) => x.start - y.start || x.end - y.end || x.rank - y.rank);

  const lines: string[] = [];
  const pending: LineHunk[] = [];
  const outside: LineHunk[] = [];
  const held: HeldClash[] = [];
  const overridden: { mine: string[]; theirs: string[] }[] = [];
  let at = 0; // in base
  let atTheirs = 0; // in the other program's text
  let atMine = 0; // in the author's text
  for (const piece of pieces) {
    for (let i = at; i < piece.start; i++) lines.push(base[i]);
    atTheirs += piece.start - at;
    atMine += piece.start - at;
    const width = piece.end - piece.start;
    if (piece.kind === "clash") {
      // What the author's text holds there now, and what the author's lines for the clash are.
      const authorsNow = stretchWith(base, piece.start, piece.end, piece.mine!);
      const ourLines = policy === "mine" ? authorsStretch(base, piece.start, piece.end, piece.mine!, piece.theirs!) : authorsNow;
      const theirLines = stretchWith(base, piece.start, piece.end, piece.theirs!);
      if (sameLines(ourLines, theirLines)) lines.push(...theirLines);
      else if (policy === "mine") {
        pending.push({ start: atTheirs, end: atTheirs + theirLines.length, lines: ourLines });
        overridden.push({ mine: ourLines, theirs: theirLines });
        lines.push(...ourLines);
      } else {
        held.push({ at: lines.length, baseStart: piece.start, baseEnd: piece.end, mine: ourLines, theirs: theirLines });
        lines.push(...theirLines);
      }
      // The other program's deletions the author's lines left out reach the author's view too.
      if (policy === "mine" && !sameLines(ourLines, authorsNow)) {
        outside.push({ start: atMine, end: atMine + authorsNow.length, lines: sameLines(ourLines, theirLines) ? theirLines : ourLines });
      }
      atTheirs += theirLines.length;
      atMine += authorsNow.length;
    } else {
      const { lines: added } = piece.hunk!;
      if (piece.kind === "mine") pending.push({ start: atTheirs, end: atTheirs + width, lines: added });
      if (piece.kind === "theirs") outside.push({ start: atMine, end: atMine + width, lines: added });
      lines.push(...added);
      atTheirs += piece.kind === "mine" ? width : added.length;
      atMine += piece.kind === "theirs" ? width : added.length;
    }
    at = piece.end;
  }
  for (let i = at; i < base.length; i++) lines.push(base[i]);
  return { lines, pending, outside, held, overridden };
}

/** Former name of the clash policies: "refuse" is "hold". */
export type OnClash = "refuse" | "mine";

export type LineMerge = { ok: true; text: string } | { ok: false };

/**
 * The author's text `mine` (made on `base`) landed on the other program's `theirs`, all
 * "\n"-joined: with policy "hold" (the default) there is no merged text when anything
 * clashes, and the caller keeps the two apart; with "mine" there always is.
 */
export function mergeLines(base: string, mine: string, theirs: string, policy: ClashPolicy | OnClash = "hold"): LineMerge {
  if (mine === base || mine === theirs) return { ok: true, text: theirs };
  if (theirs === base) return { ok: true, text: mine };
  const baseLines = base.split("\n");
  const merged = rebase(baseLines, diffLines(baseLines, mine.split("\n")), theirs.split("\n"), policy === "mine" ? "mine" : "hold");
  return merged.held.length > 0 ? { ok: false } : { ok: true, text: merged.lines.join("\n") };
}
