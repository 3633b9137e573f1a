/**
 * The most frequent words of the manuscript's prose. Org markup is not prose: comment and
 * export blocks, property drawers, every "#+" line and heading lines are left out. Words are
 * runs of at least three letters or apostrophes, lower-cased; the typographic apostrophe is
 * read as the straight one, so "l’homme" and "l'homme" are one word.
 *
 * The dashboard counts a whole manuscript when it opens: the scan reads the text in place and
 * makes a string only for each distinct word, never one per occurrence.
 */
import { lowerCodeUnit } from "../org/caseFolding";

export const FREQUENCY_STOP_WORDS: ReadonlySet<string> = new Set([
  "les", "des", "une", "elle", "nous", "vous", "ils", "elles", "mon", "mes", "ton", "tes", "son", "ses",
  "notre", "nos", "cette", "ces", "qui", "que", "dans", "sur", "pour", "par", "avec", "pas", "plus",
  "tout", "tous", "très", "bien", "comme", "mais", "lui", "leur", "est", "sont", "été", "être", "avoir",
  "avons", "avez", "ont", "suis", "sommes",
]);

export interface WordCount {
  word: string;
  count: number;
}

const MIN_WORD_LENGTH = 3;
const APOSTROPHE = 0x27;
const TYPOGRAPHIC_APOSTROPHE = 0x2019;

// What each code unit is to the scan, decided on first sight, in one table so that the scan
// reads one entry per unit: UNDECIDED, NOT_WORD, SURROGATE (letters beyond the basic plane are
// decided as a pair), or for a unit of a word the unit as it is counted: lower case, one
// apostrophe. No unit of a word folds to 0 or below.
const UNDECIDED = 0;
const NOT_WORD = -1;
const SURROGATE = -2;
const UNIT = new Int32Array(65536);
const LETTER_OR_MARK = /^[\p{L}\p{M}]$/u;

function decideUnit(c: number): number {
  let unit: number;
  if (c >= 0xd800 && c <= 0xdfff) unit = SURROGATE;
  else if (c === APOSTROPHE || c === TYPOGRAPHIC_APOSTROPHE) unit = APOSTROPHE;
  else unit = LETTER_OR_MARK.test(String.fromCharCode(c)) ? lowerCodeUnit(c) : NOT_WORD;
  UNIT[c] = unit;
  return unit;
}

/** A surrogate unit of a word is counted as it stands. */
function isAstralLetter(text: string, i: number, end: number): boolean {
  const c = text.charCodeAt(i);
  return c <= 0xdbff && i + 1 < end && LETTER_OR_MARK.test(text.slice(i, i + 2));
}

type LineKind = "heading" | "keyword" | "drawer-like" | "prose";

function lineKind(text: string, start: number, end: number): LineKind {
  let i = start;
  if (text.charCodeAt(i) === 0x2a) {
    while (i < end && text.charCodeAt(i) === 0x2a) i++;
    return i < end && /\s/.test(text[i]) ? "heading" : "prose";
  }
  while (i < end && (text.charCodeAt(i) === 0x20 || text.charCodeAt(i) === 0x09)) i++;
  const first = text.charCodeAt(i);
  if (first === 0x23 && text.charCodeAt(i + 1) === 0x2b) return "keyword";
  // Only a line whose first visible character is a colon can open a drawer.
  return first === 0x3a ? "drawer-like" : "prose";
}

function upperLineStart(text: string, start: number, end: number, length: number): string {
  return text.slice(start, Math.min(end, start + 200)).trimStart().slice(0, length).toUpperCase();
}

/**
 * The character ranges of the prose lines of an Org text, as [start, end) pairs. A block or
 * drawer without its closing line is not one: only its opening line is left out.
 */
export function proseRanges(text: string): number[] {
  const lineStarts: number[] = [];
  for (let at = 0; at <= text.length; ) {
    lineStarts.push(at);
    const next = text.indexOf("\n", at);
    if (next < 0) break;
    at = next + 1;
  }
  const lineEnd = (k: number) => (k + 1 < lineStarts.length ? lineStarts[k + 1] - 1 : text.length);
  const unclosed = new Set<string>();
  const closes = (from: number, closing: string): number => {
    if (unclosed.has(closing)) return -1;
    for (let j = from; j < lineStarts.length; j++) {
      if (upperLineStart(text, lineStarts[j], lineEnd(j), closing.length) === closing) return j;
    }
    unclosed.add(closing);
    return -1;
  };
  const ranges: number[] = [];
  for (let k = 0; k < lineStarts.length; k++) {
    const start = lineStarts[k];
    const end = lineEnd(k);
    const kind = lineKind(text, start, end);
    let closing: string | null = null;
    if (kind === "keyword") {
      const head = upperLineStart(text, start, end, 16);
      if (head.startsWith("#+BEGIN_COMMENT")) closing = "#+END_COMMENT";
      else if (head.startsWith("#+BEGIN_EXPORT")) closing = "#+END_EXPORT";
    } else if (kind === "drawer-like" && upperLineStart(text, start, end, 12) === ":PROPERTIES:") {
      closing = ":END:";
    }
    if (closing) {
      const last = closes(k + 1, closing);
      if (last >= 0) {
        k = last;
        continue;
      }
    }
    if (kind === "prose" || kind === "drawer-like") ranges.push(start, end);
  }
  return ranges;
}

/**
 * Distinct words in order of first appearance, in typed arrays: the folded units of each word
 * in one pool, found again by an open-addressing table over their hash.
 */
class WordTable {
  size = 0;
  counts = new Int32Array(1024);
  private hashes = new Int32Array(1024);
  private offsets = new Int32Array(1024);
  private lengths = new Int32Array(1024);
  private pool = new Uint16Array(1 << 14);
  private poolSize = 0;
  private slots = new Int32Array(1 << 14);

  /** Counts the word whose folded units are units[0, length). */
  add(units: Uint16Array, length: number, hash: number): void {
    const { slots, hashes, offsets, lengths, pool } = this;
    const mask = slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const entry = slots[slot] - 1;
      if (entry < 0) break;
      if (hashes[entry] === hash && lengths[entry] === length) {
        const offset = offsets[entry];
        let k = 0;
        while (k < length && pool[offset + k] === units[k]) k++;
        if (k === length) {
          this.counts[entry]++;
          return;
        }
      }
      slot = (slot + 1) & mask;
    }
    this.insert(slot, units, length, hash);
  }

  word(entry: number): string {
    const offset = this.offsets[entry];
    return String.fromCharCode(...this.pool.subarray(offset, offset + this.lengths[entry]));
  }

  private insert(slot: number, units: Uint16Array, length: number, hash: number): void {
    const entry = this.size++;
    if (entry === this.counts.length) {
      this.counts = grown(this.counts, entry * 2);
      this.hashes = grown(this.hashes, entry * 2);
      this.offsets = grown(this.offsets, entry * 2);
      this.lengths = grown(this.lengths, entry * 2);
    }
    if (this.poolSize + length > this.pool.length) {
      const pool = new Uint16Array(Math.max(this.pool.length * 2, this.poolSize + length));
      pool.set(this.pool);
      this.pool = pool;
    }
    this.pool.set(units.subarray(0, length), this.poolSize);
    this.offsets[entry] = this.poolSize;
    this.lengths[entry] = length;
    this.poolSize += length;
    this.hashes[entry] = hash;
    this.counts[entry] = 1;
    this.slots[slot] = entry + 1;
    if (this.size * 2 > this.slots.length) {
      const slots = new Int32Array(this.slots.length * 2);
      const mask = slots.length - 1;
      for (let e = 0; e < this.size; e++) {
        let at = this.hashes[e] & mask;
        while (slots[at] !== 0) at = (at + 1) & mask;
        slots[at] = e + 1;
      }
      this.slots = slots;
    }
  }
}

function grown(values: Int32Array, length: number): Int32Array<ArrayBuffer> {
  const copy = new Int32Array(length);
  copy.set(values);
  return copy;
}

/** The `limit` most frequent words, most frequent first; ties in order of first appearance. */
export function wordFrequency(text: string, limit = 50): WordCount[] {
  const table = new WordTable();
  const ranges = proseRanges(text);
  let longest = 0;
  for (let r = 0; r < ranges.length; r += 2) longest = Math.max(longest, ranges[r + 1] - ranges[r]);
  // The word being read, folded: no word is longer than its line.
  const units = new Uint16Array(longest);
  // A local name for the table: the loops below run once per character of the manuscript.
  const unitOf = UNIT;
  for (let r = 0; r < ranges.length; r += 2) {
    const end = ranges[r + 1];
    for (let i = ranges[r]; i < end; i++) {
      let c = text.charCodeAt(i);
      let unit = unitOf[c];
      if (unit <= 0) {
        if (unit === UNDECIDED) unit = decideUnit(c);
        if (unit <= 0 && !(unit === SURROGATE && isAstralLetter(text, i, end))) continue;
      }
      // A word starts at i; the inner loop reads it to the unit that ends it.
      let length = 0;
      let hash = 0;
      for (;;) {
        if (unit > 0) {
          units[length++] = unit;
          hash = (Math.imul(hash, 31) + unit) | 0;
          i++;
        } else {
          const low = text.charCodeAt(i + 1);
          units[length++] = c;
          units[length++] = low;
          hash = (Math.imul(Math.imul(hash, 31) + c, 31) + low) | 0;
          i += 2;
        }
        if (i >= end) break;
        c = text.charCodeAt(i);
        unit = unitOf[c];
        if (unit > 0) continue;
        if (unit === UNDECIDED) {
          unit = decideUnit(c);
          if (unit > 0) continue;
        }
        if (unit === SURROGATE && isAstralLetter(text, i, end)) continue;
        break;
      }
      if (length >= MIN_WORD_LENGTH) table.add(units, length, hash);
    }
  }
  const words: string[] = [];
  const order: number[] = [];
  for (let entry = 0; entry < table.size; entry++) {
    words.push(table.word(entry));
    if (!FREQUENCY_STOP_WORDS.has(words[entry])) order.push(entry);
  }
  const counts = table.counts;
  order.sort((a, b) => counts[b] - counts[a] || a - b);
  return order.slice(0, limit).map((entry) => ({ word: words[entry], count: counts[entry] }));
}
