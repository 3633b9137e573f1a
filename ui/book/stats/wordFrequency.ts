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

// What each code unit is to the scan, decided on first sight: 0 undecided, 1 a unit of a word,
// 2 not one, 3 a surrogate half (letters beyond the basic plane are decided as a pair). FOLD
// holds the unit as a word is counted: lower case, one apostrophe.
const UNIT_KIND = new Uint8Array(65536);
const FOLD = new Uint16Array(65536);
const LETTER_OR_MARK = /^[\p{L}\p{M}]$/u;

function decideUnit(c: number): number {
  let kind: number;
  if (c >= 0xd800 && c <= 0xdfff) kind = 3;
  else kind = c === APOSTROPHE || c === TYPOGRAPHIC_APOSTROPHE || LETTER_OR_MARK.test(String.fromCharCode(c)) ? 1 : 2;
  FOLD[c] = c === TYPOGRAPHIC_APOSTROPHE ? APOSTROPHE : lowerCodeUnit(c);
  UNIT_KIND[c] = kind;
  return kind;
}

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

/** Distinct words in order of first appearance, found by a hash of their folded units. */
class WordTable {
  readonly words: string[] = [];
  readonly counts: number[] = [];
  private readonly hashes: number[] = [];
  private slots = new Int32Array(1 << 14);

  add(text: string, start: number, end: number, hash: number): void {
    const length = end - start;
    let mask = this.slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const entry = this.slots[slot] - 1;
      if (entry < 0) break;
      if (this.hashes[entry] === hash && this.matches(this.words[entry], text, start, length)) {
        this.counts[entry]++;
        return;
      }
      slot = (slot + 1) & mask;
    }
    let word = "";
    for (let i = start; i < end; i++) word += String.fromCharCode(FOLD[text.charCodeAt(i)]);
    this.words.push(word);
    this.counts.push(1);
    this.hashes.push(hash);
    this.slots[slot] = this.words.length;
    if (this.words.length * 2 > this.slots.length) {
      this.slots = new Int32Array(this.slots.length * 2);
      mask = this.slots.length - 1;
      this.hashes.forEach((h, entry) => {
        let at = h & mask;
        while (this.slots[at] !== 0) at = (at + 1) & mask;
        this.slots[at] = entry + 1;
      });
    }
  }

  private matches(word: string, text: string, start: number, length: number): boolean {
    if (word.length !== length) return false;
    for (let i = 0; i < length; i++) if (word.charCodeAt(i) !== FOLD[text.charCodeAt(start + i)]) return false;
    return true;
  }
}

/** The `limit` most frequent words, most frequent first; ties in order of first appearance. */
export function wordFrequency(text: string, limit = 50): WordCount[] {
  const table = new WordTable();
  const ranges = proseRanges(text);
  // Local names for the tables: the loop below runs once per character of the manuscript.
  const kinds = UNIT_KIND;
  const fold = FOLD;
  for (let r = 0; r < ranges.length; r += 2) {
    const end = ranges[r + 1];
    let start = -1;
    let hash = 0;
    for (let i = ranges[r]; i < end; i++) {
      const c = text.charCodeAt(i);
      let kind = kinds[c];
      if (kind === 0) kind = decideUnit(c);
      if (kind === 1) {
        if (start < 0) {
          start = i;
          hash = 0;
        }
        hash = (Math.imul(hash, 31) + fold[c]) | 0;
        continue;
      }
      if (kind === 3 && isAstralLetter(text, i, end)) {
        if (start < 0) {
          start = i;
          hash = 0;
        }
        const low = text.charCodeAt(i + 1);
        if (kinds[low] === 0) decideUnit(low);
        hash = (Math.imul(hash, 31) + fold[c]) | 0;
        hash = (Math.imul(hash, 31) + fold[low]) | 0;
        i++;
        continue;
      }
      if (start >= 0) {
        if (i - start >= MIN_WORD_LENGTH) table.add(text, start, i, hash);
        start = -1;
      }
    }
    if (start >= 0 && end - start >= MIN_WORD_LENGTH) table.add(text, start, end, hash);
  }
  const order = table.words
    .map((_, index) => index)
    .filter((index) => !FREQUENCY_STOP_WORDS.has(table.words[index]));
  order.sort((a, b) => table.counts[b] - table.counts[a] || a - b);
  return order.slice(0, limit).map((index) => ({ word: table.words[index], count: table.counts[index] }));
}
