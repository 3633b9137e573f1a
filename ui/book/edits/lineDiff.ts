/**
 * The lines that differ between two texts, as replacements of stretches of the first. A book's
 * file holds many identical lines (the blank line between paragraphs, a scene break, a
 * property drawer's ":END:"), on which a plain longest-common-subsequence search degenerates;
 * so the work here grows with the size of the change, not with the length of the text:
 *  - the lines both texts share at their start and end are set aside first;
 *  - lines are compared as small integers, each distinct line getting one;
 *  - lines found once in each side's stretch anchor the two together (a paragraph is nearly
 *    always unique in a book), and only the stretches between anchors are searched;
 *  - a stretch with no such anchor is searched by the shortest edit script, whose work is
 *    capped: past the cap the rest of that stretch is given as one replacement, which is a
 *    correct if coarser answer, so that no pair of texts can take seconds.
 */

/** Base lines [start, end) are replaced by `lines`. */
export interface LineHunk {
  start: number;
  end: number;
  lines: string[];
}

/**
 * How many edits the shortest-edit-script search may try in one stretch: past that the
 * stretch is one replacement. Its trace is kept to rebuild the script, so this also bounds
 * memory (about D² integers).
 */
const MAX_EDITS = 1500;
/**
 * The search's whole work for one call, in steps along the texts: stretches searched after it
 * is spent are given as one replacement each.
 */
const MAX_WORK = 4_000_000;
/** How many edits a stretch is first searched for outright, before anchoring on unique lines. */
const SMALL_EDITS = 48;
/** How many times a stretch between anchors is itself split on its own unique lines. */
const MAX_ANCHOR_DEPTH = 6;

/** A hunk in the middle of the work: base [aStart, aEnd) replaced by other [bStart, bEnd). */
interface Span {
  aStart: number;
  aEnd: number;
  bStart: number;
  bEnd: number;
}

class Differ {
  private work = 0;
  readonly spans: Span[] = [];
  // Per distinct line: how often it stands in each side's stretch, and where it last stood in b's.
  private readonly countA: Int32Array;
  private readonly countB: Int32Array;
  private readonly whereB: Int32Array;

  constructor(
    private readonly a: Int32Array,
    private readonly b: Int32Array,
    distinct: number,
  ) {
    this.countA = new Int32Array(distinct);
    this.countB = new Int32Array(distinct);
    this.whereB = new Int32Array(distinct);
  }

  private emit(aStart: number, aEnd: number, bStart: number, bEnd: number): void {
    if (aStart === aEnd && bStart === bEnd) return;
    const last = this.spans[this.spans.length - 1];
    // Touching hunks are one: a caller asks whether two sides changed the same stretch.
    if (last && last.aEnd === aStart && last.bEnd === bStart) {
      last.aEnd = aEnd;
      last.bEnd = bEnd;
    } else this.spans.push({ aStart, aEnd, bStart, bEnd });
  }

  /** Spans are emitted in order: each call covers its stretch from left to right. */
  stretch(aLo: number, aHi: number, bLo: number, bHi: number, depth: number): void {
    const { a, b } = this;
    while (aLo < aHi && bLo < bHi && a[aLo] === b[bLo]) aLo++, bLo++;
    while (aLo < aHi && bLo < bHi && a[aHi - 1] === b[bHi - 1]) aHi--, bHi--;
    if (aLo === aHi || bLo === bHi) return this.emit(aLo, aHi, bLo, bHi);
    // A small change is searched outright, which finds the fewest edits; anchoring on unique
    // lines can miss them (a unique line that moved is kept, and all between it redone).
    if (this.shortestScript(aLo, aHi, bLo, bHi, SMALL_EDITS)) return;
    if (depth < MAX_ANCHOR_DEPTH && this.anchored(aLo, aHi, bLo, bHi, depth)) return;
    if (!this.shortestScript(aLo, aHi, bLo, bHi, MAX_EDITS)) this.emit(aLo, aHi, bLo, bHi);
  }

  /**
   * Splits the stretch on the lines found exactly once on each side, keeping the longest run
   * of them in the same order on both. False when there is none.
   */
  private anchored(aLo: number, aHi: number, bLo: number, bHi: number, depth: number): boolean {
    const { a, b, countA, countB, whereB } = this;
    for (let i = aLo; i < aHi; i++) countA[a[i]]++;
    for (let j = bLo; j < bHi; j++) countB[b[j]]++, (whereB[b[j]] = j);
    const pairsA: number[] = [];
    const pairsB: number[] = [];
    for (let i = aLo; i < aHi; i++) {
      const line = a[i];
      if (countA[line] === 1 && countB[line] === 1) pairsA.push(i), pairsB.push(whereB[line]);
    }
    for (let i = aLo; i < aHi; i++) countA[a[i]] = 0;
    for (let j = bLo; j < bHi; j++) countB[b[j]] = 0;
    if (pairsA.length === 0) return false;
    const chain = longestIncreasing(pairsB);
    let i = aLo;
    let j = bLo;
    for (const k of chain) {
      this.stretch(i, pairsA[k], j, pairsB[k], depth + 1);
      i = pairsA[k] + 1;
      j = pairsB[k] + 1;
    }
    this.stretch(i, aHi, j, bHi, depth + 1);
    return true;
  }

  /**
   * Myers' greedy search for the shortest edit script, forwards, keeping each round's
   * furthest reaches to walk the script back. Both ends of the stretch differ (they were
   * trimmed), so the script has at least one edit. False, and nothing emitted, when it needs
   * more than `maxEdits` edits or the call's work is spent.
   */
  private shortestScript(aLo: number, aHi: number, bLo: number, bHi: number, maxEdits: number): boolean {
    const { a, b } = this;
    const n = aHi - aLo;
    const m = bHi - bLo;
    const limit = Math.min(n + m, maxEdits);
    if (this.work >= MAX_WORK) return false;
    const offset = limit + 1;
    // Furthest x reached on each diagonal k = x - y; diagonals not reached (or only by a path
    // leaving the texts) hold NONE.
    const reach = new Int32Array(2 * limit + 3).fill(NONE);
    const trace: Int32Array[] = [];
    let found = -1;
    for (let d = 0; d <= limit && found < 0; d++) {
      for (let k = -d; k <= d; k += 2) {
        let x = d === 0 ? 0 : furthest(reach[offset + k + 1], reach[offset + k - 1], k, n, m);
        if (x === NONE) continue;
        let y = x - k;
        const from = x;
        while (x < n && y < m && a[aLo + x] === b[bLo + y]) x++, y++;
        this.work += x - from + 1;
        reach[offset + k] = x;
        if (x === n && y === m) {
          found = d;
          break;
        }
      }
      trace.push(reach.slice(offset - d, offset + d + 1));
      if (this.work >= MAX_WORK && found < 0) break;
    }
    if (found < 0) return false;
    // Walked back from the end, the edits come last first.
    const edits: number[] = []; // pairs: x, y of each edit's start; x < 0 marks an insertion
    let x = n;
    let y = m;
    for (let d = found; d > 0; d--) {
      const before = trace[d - 1]; // reaches after round d - 1, indexed k + d - 1
      const at = (k: number) => (k < -(d - 1) || k > d - 1 ? NONE : before[k + d - 1]);
      const k = x - y;
      const down = at(k + 1);
      const downWins = down !== NONE && furthest(down, at(k - 1), k, n, m) === down && down - k <= m;
      const previousK = downWins ? k + 1 : k - 1;
      const previousX = at(previousK);
      const previousY = previousX - previousK;
      if (downWins) edits.push(-1 - previousX, previousY);
      else edits.push(previousX, previousY);
      x = previousX;
      y = previousY;
    }
    for (let e = edits.length - 2; e >= 0; e -= 2) {
      const insertion = edits[e] < 0;
      const ex = insertion ? -1 - edits[e] : edits[e];
      const ey = edits[e + 1];
      if (insertion) this.emit(aLo + ex, aLo + ex, bLo + ey, bLo + ey + 1);
      else this.emit(aLo + ex, aLo + ex + 1, bLo + ey, bLo + ey);
    }
    return true;
  }
}

const NONE = -1;

/**
 * Where a path reaches on diagonal k in one more edit: down from diagonal k + 1 (an insertion,
 * x stays) or right from k - 1 (a deletion, x + 1), whichever goes further without leaving
 * the texts; NONE when neither can. On a tie the insertion is taken.
 */
function furthest(fromAbove: number, fromBelow: number, k: number, n: number, m: number): number {
  const down = fromAbove !== NONE && fromAbove - k <= m ? fromAbove : NONE;
  const right = fromBelow !== NONE && fromBelow + 1 <= n ? fromBelow + 1 : NONE;
  return down >= right ? down : right;
}

/**
 * Indices into `values` of a longest strictly increasing run, in order (patience sorting with
 * a binary search per value).
 */
function longestIncreasing(values: readonly number[]): number[] {
  const tails: number[] = []; // index of the smallest tail of each run length
  const previous = new Int32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (values[tails[mid]] < values[i]) lo = mid + 1;
      else hi = mid;
    }
    previous[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  }
  const run: number[] = new Array(tails.length);
  for (let k = tails.length - 1, i = tails[k]; k >= 0; k--, i = previous[i]) run[k] = i;
  return run;
}

/**
 * The hunks that turn `a` into `b`: over `a`, in order, neither overlapping nor touching (a
 * hunk's end is never the next one's start).
 */
export function diffLines(a: readonly string[], b: readonly string[]): LineHunk[] {
  let start = 0;
  const shortest = Math.min(a.length, b.length);
  while (start < shortest && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) endA--, endB--;
  if (start === endA && start === endB) return [];
  if (start === endA || start === endB) return [{ start, end: endA, lines: b.slice(start, endB) }];
  // Only the differing middle is numbered: the shared ends can be long.
  const numbers = new Map<string, number>();
  const number = (line: string): number => {
    let found = numbers.get(line);
    if (found === undefined) numbers.set(line, (found = numbers.size));
    return found;
  };
  const middleA = new Int32Array(endA - start);
  for (let i = start; i < endA; i++) middleA[i - start] = number(a[i]);
  const middleB = new Int32Array(endB - start);
  for (let j = start; j < endB; j++) middleB[j - start] = number(b[j]);
  const differ = new Differ(middleA, middleB, numbers.size);
  differ.stretch(0, middleA.length, 0, middleB.length, 0);
  const hunks = differ.spans.map((span) => ({
    start: start + span.aStart,
    end: start + span.aEnd,
    lines: b.slice(start + span.bStart, start + span.bEnd),
  }));
  slideDown(a, hunks);
  return hunks;
}

/**
 * An insertion or a deletion among repeated lines could stand at several places; each is put
 * as far down as it goes (without touching the next hunk), so that where it lands does not
 * depend on how the search met it: a deleted paragraph takes the blank line under it, a
 * pasted one the blank line under it too.
 */
function slideDown(a: readonly string[], hunks: LineHunk[]): void {
  for (let k = 0; k < hunks.length; k++) {
    const hunk = hunks[k];
    const limit = k + 1 < hunks.length ? hunks[k + 1].start - 1 : a.length; // the furthest end
    if (hunk.start === hunk.end) {
      const { lines, start } = hunk;
      // Inserted lines followed by the base's: moving down by one takes in the base line
      // under the insertion and gives up the insertion's first.
      const next = (i: number) => (i < lines.length ? lines[i] : a[start + i - lines.length]);
      let moved = 0;
      while (start + moved < limit && a[start + moved] === next(moved)) moved++;
      if (moved === 0) continue;
      const shifted: string[] = [];
      for (let i = moved; i < moved + lines.length; i++) shifted.push(next(i));
      hunks[k] = { start: start + moved, end: start + moved, lines: shifted };
    } else if (hunk.lines.length === 0) {
      while (hunk.end < limit && a[hunk.end] === a[hunk.start]) hunk.start++, hunk.end++;
    }
  }
}

/** `a` with `hunks` (over `a`, in order, not overlapping) applied. */
export function applyHunks(a: readonly string[], hunks: readonly LineHunk[]): string[] {
  const out: string[] = [];
  let at = 0;
  for (const hunk of hunks) {
    for (let i = at; i < hunk.start; i++) out.push(a[i]);
    for (const line of hunk.lines) out.push(line);
    at = hunk.end;
  }
  for (let i = at; i < a.length; i++) out.push(a[i]);
  return out;
}

/**
 * Where a stretch of lines [at, at + length) of one text stands in a newer text, the newer
 * differing from it by `hunks`: lines the stretch kept move with the lines around them, and a
 * hunk that touches the stretch widens it to all that hunk's lines. An insertion at either
 * edge of a stretch is outside it, unless the stretch is empty (lines deleted): there an
 * insertion at its place is what now stands there.
 */
export function followStretch(hunks: readonly LineHunk[], at: number, length: number): { at: number; length: number } {
  const stop = at + length;
  const touches = (hunk: LineHunk) =>
    length === 0 ? (hunk.start < at && hunk.end > at) || (hunk.start === at && hunk.end === at) : hunk.start < stop && hunk.end > at;
  let shift = 0;
  let start: number | null = null;
  let end = 0;
  for (const hunk of hunks) {
    const grows = hunk.lines.length - (hunk.end - hunk.start);
    const within = touches(hunk);
    // Hunks come in order: the first one past the stretch ends what can move it.
    if (!within && hunk.end > at) break;
    if (within) {
      start ??= Math.min(at, hunk.start) + shift;
      end = Math.max(stop, hunk.end) + shift + grows;
    }
    shift += grows;
  }
  if (start === null) return { at: at + shift, length };
  return { at: start, length: end - start };
}

/** Whether two runs of lines are the same lines. */
export function sameLines(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
}
