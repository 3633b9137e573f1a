/**
 * One pass over the manuscript for what the dashboard reads in it: the words of its prose,
 * counted, and the character names each chapter holds. The names are found by stepping a
 * matcher of all of them over the same characters the word scan reads, so neither the number
 * of names nor the second question adds a pass over the text.
 *
 * Words are runs of letters, marks and apostrophes (straight or typographic, both counted as
 * the straight one), lower-cased unit by unit; only runs of at least three units are counted.
 */
import type { ChapterSpan } from "../book/org/characters";
import { lowerCodeUnit } from "../book/org/caseFolding";
import type { TermMatcher } from "../book/org/termMatcher";

const MIN_WORD_LENGTH = 3;
const APOSTROPHE = 0x27;
const TYPOGRAPHIC_APOSTROPHE = 0x2019;

// What each code unit is to the scan, decided on first sight. UNIT holds the unit as a word
// counts it (lower case, one apostrophe), or NOT_WORD, or SURROGATE (letters beyond the basic
// plane are decided as a pair). SYMBOL, the table the scan reads, holds the same classes, and
// for a unit of a word the number of its folded unit among the first RARE - 1 folded units
// met, or RARE past them. No unit of a word folds or numbers to 0 or below.
const UNDECIDED = 0;
const NOT_WORD = -1;
const SURROGATE = -2;
const RARE = 64;
/** Rows of the trie are RARE wide: a row offset shifted right by this is its node. */
const ROW_SHIFT = 6;
const UNIT = new Int32Array(65536);
const SYMBOL = new Int32Array(65536);
const SYMBOL_OF_FOLDED = new Int32Array(65536);
/** SYMBOL where it numbers a folded unit below RARE, else 0: the trie's own table. */
const TRIE_SYMBOL = new Int32Array(65536);
let symbolsGiven = 0;
const LETTER_OR_MARK = /^[\p{L}\p{M}]$/u;

/** Decides the unit's class and returns its entry of SYMBOL. */
function decideUnit(c: number): number {
  let unit: number;
  if (c >= 0xd800 && c <= 0xdfff) unit = SURROGATE;
  else if (c === APOSTROPHE || c === TYPOGRAPHIC_APOSTROPHE) unit = APOSTROPHE;
  else unit = LETTER_OR_MARK.test(String.fromCharCode(c)) ? lowerCodeUnit(c) : NOT_WORD;
  UNIT[c] = unit;
  if (unit <= 0) return (SYMBOL[c] = unit);
  if (SYMBOL_OF_FOLDED[unit] === 0) SYMBOL_OF_FOLDED[unit] = symbolsGiven < RARE - 1 ? ++symbolsGiven : RARE;
  const symbol = SYMBOL_OF_FOLDED[unit];
  if (symbol < RARE) TRIE_SYMBOL[c] = symbol;
  return (SYMBOL[c] = symbol);
}

/** A surrogate unit of a word is counted as it stands. */
function isAstralLetter(text: string, i: number, end: number): boolean {
  const c = text.charCodeAt(i);
  return c <= 0xdbff && i + 1 < end && LETTER_OR_MARK.test(text.slice(i, i + 2));
}

/**
 * Distinct words in order of first appearance, in typed arrays: the folded units of each word
 * in one pool, found again by an open-addressing table over their hash.
 */
export class WordTable {
  size = 0;
  counts = new Int32Array(1024);
  private hashes = new Int32Array(1024);
  private offsets = new Int32Array(1024);
  private lengths = new Int32Array(1024);
  private pool = new Uint16Array(1 << 14);
  private poolSize = 0;
  private slots = new Int32Array(1 << 14);
  private slotHashes = new Int32Array(1 << 14);

  private scratch = new Uint16Array(256);

  /** Counts the word text[start, end), read as the scan reads it; returns its entry. */
  addText(text: string, start: number, end: number): number {
    const length = end - start;
    if (length > this.scratch.length) this.scratch = new Uint16Array(length * 2);
    const units = this.scratch;
    let hash = 0;
    for (let k = 0; k < length; k++) {
      const c = text.charCodeAt(start + k);
      // Within a word, only the halves of a letter beyond the basic plane are not word units.
      const unit = UNIT[c] > 0 ? UNIT[c] : c;
      units[k] = unit;
      hash = (Math.imul(hash, 31) + unit) | 0;
    }
    return this.add(units, length, hash);
  }

  /** Counts the word whose folded units are units[0, length); returns its entry. */
  private add(units: Uint16Array, length: number, hash: number): number {
    // The hash sits beside the entry in the slot table: most probes end on the first slot read.
    const { slotHashes, slots, offsets, lengths, pool } = this;
    const mask = slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const entry = slots[slot] - 1;
      if (entry < 0) break;
      if (slotHashes[slot] === hash && lengths[entry] === length) {
        const offset = offsets[entry];
        let k = 0;
        while (k < length && pool[offset + k] === units[k]) k++;
        if (k === length) {
          this.counts[entry]++;
          return entry;
        }
      }
      slot = (slot + 1) & mask;
    }
    return this.insert(slot, units, length, hash);
  }

  word(entry: number): string {
    const offset = this.offsets[entry];
    const end = offset + this.lengths[entry];
    // In pieces: a word as long as a whole line must not become one call's arguments.
    let word = "";
    for (let at = offset; at < end; at += 4096) word += String.fromCharCode(...this.pool.subarray(at, Math.min(end, at + 4096)));
    return word;
  }

  private insert(slot: number, units: Uint16Array, length: number, hash: number): number {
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
    this.slotHashes[slot] = hash;
    if (this.size * 2 > this.slots.length) {
      const slots = new Int32Array(this.slots.length * 2);
      const slotHashes = new Int32Array(slots.length);
      const mask = slots.length - 1;
      for (let e = 0; e < this.size; e++) {
        let at = this.hashes[e] & mask;
        while (slots[at] !== 0) at = (at + 1) & mask;
        slots[at] = e + 1;
        slotHashes[at] = this.hashes[e];
      }
      this.slots = slots;
      this.slotHashes = slotHashes;
    }
    return entry;
  }
}

function grown(values: Int32Array, length: number): Int32Array<ArrayBuffer> {
  const copy = new Int32Array(length);
  copy.set(values);
  return copy;
}

/** What a scan does on reaching a row of the matcher where terms end. */
type MatchFound = (row: number) => void;

/** Steps the matcher from `row` over source[from, to); returns the row reached. */
function stepNames(matcher: TermMatcher, source: string, from: number, to: number, row: number, found: MatchFound): number {
  // Locals, not the closure's variables: the loops run once per character of the manuscript.
  const { symbols, rows, firstMatchRow } = matcher;
  for (let i = from; i < to; i++) {
    row = rows[row + symbols[source.charCodeAt(i)]];
    if (row >= firstMatchRow) found(row);
  }
  return row;
}

/**
 * The words met so far as a trie over their folded units' numbers, in front of the word
 * table: a word whose units all have numbers is found by one step per unit and counted
 * without being compared. Each node's row holds its children's row offsets (0 for none).
 */
class WordTrie {
  rows = new Int32Array(RARE * 1024);
  /** The table entry of the word ending at each node, -1 before it is first counted. */
  entries = new Int32Array(1024).fill(-1);
  private nodes = 1;

  /** The row offset of a new child of the row `row` on `symbol`; -1 once the trie is full. */
  addChild(row: number, symbol: number): number {
    if (this.nodes === this.entries.length) {
      if (this.nodes === MAX_TRIE_NODES) return -1;
      const rows = new Int32Array(this.rows.length * 2);
      rows.set(this.rows);
      this.rows = rows;
      const entries = new Int32Array(this.entries.length * 2).fill(-1);
      entries.set(this.entries);
      this.entries = entries;
    }
    const child = this.nodes++ * RARE;
    this.rows[row + symbol] = child;
    return child;
  }
}

// Past this many nodes (8 MB of rows), words new to the trie are found in the table alone.
const MAX_TRIE_NODES = 1 << 15;

/**
 * Counts the words of text[from, end) while stepping the matcher from `row` over every unit;
 * returns the row reached.
 */
function readWords(
  text: string,
  from: number,
  end: number,
  row: number,
  matcher: TermMatcher,
  found: MatchFound,
  trie: WordTrie,
  table: WordTable,
): number {
  // Locals, not properties: the loops run once per character of the manuscript.
  const { symbols, rows, firstMatchRow } = matcher;
  const symbolOf = SYMBOL;
  const trieSymbol = TRIE_SYMBOL;
  let children = trie.rows;
  let entries = trie.entries;
  let counts = table.counts;
  for (let i = from; i < end; i++) {
    let c = text.charCodeAt(i);
    row = rows[row + symbols[c]];
    if (row >= firstMatchRow) found(row);
    // Most words follow a path the trie already has: that loop is kept short, each unit read
    // once and the matcher stepped once. Whatever else comes (a unit not yet decided, a new
    // path, a rare unit, a letter beyond the basic plane) is left to the second loop, which
    // reads on to the end of the word, following it in the trie as long as it can (node -1
    // once it cannot). Row 0 of the trie has no child on symbol 0, the symbol of every unit
    // the short loop does not take.
    const start = i;
    let node = children[trieSymbol[c]];
    let symbol: number;
    if (node === 0) {
      symbol = symbolOf[c];
      if (symbol === NOT_WORD) continue;
      if (symbol === UNDECIDED) symbol = decideUnit(c);
      if (symbol <= 0 && !(symbol === SURROGATE && isAstralLetter(text, i, end))) continue;
    } else {
      for (;;) {
        if (++i >= end) {
          symbol = NOT_WORD;
          break;
        }
        c = text.charCodeAt(i);
        row = rows[row + symbols[c]];
        if (row >= firstMatchRow) found(row);
        const next = children[node + trieSymbol[c]];
        if (next === 0) {
          symbol = symbolOf[c];
          break;
        }
        node = next;
      }
    }
    while (symbol !== NOT_WORD) {
      if (symbol === UNDECIDED) symbol = decideUnit(c);
      if (symbol > 0) {
        if (node >= 0) {
          if (symbol === RARE) node = -1;
          else if (children[node + symbol] !== 0) node = children[node + symbol];
          else {
            node = trie.addChild(node, symbol);
            children = trie.rows;
            entries = trie.entries;
          }
        }
        i++;
      } else if (symbol === SURROGATE && isAstralLetter(text, i, end)) {
        row = rows[row + symbols[text.charCodeAt(i + 1)]];
        if (row >= firstMatchRow) found(row);
        node = -1;
        i += 2;
      } else break;
      if (i >= end) break;
      c = text.charCodeAt(i);
      row = rows[row + symbols[c]];
      if (row >= firstMatchRow) found(row);
      symbol = symbolOf[c];
    }
    if (i - start < MIN_WORD_LENGTH) continue;
    if (node < 0) {
      table.addText(text, start, i);
      counts = table.counts;
      continue;
    }
    const entry = entries[node >> ROW_SHIFT];
    if (entry >= 0) counts[entry]++;
    else {
      entries[node >> ROW_SHIFT] = table.addText(text, start, i);
      counts = table.counts;
    }
  }
  return row;
}

/**
 * Counts the words of the text's ranges (sorted [start, end) pairs, each within one line) and
 * reports, chapter by chapter, the names of `matcher` found in its title or its text: `onChapter`
 * receives their indexes in increasing order. Chapters are in text order, and a range lies
 * either wholly inside a chapter's text or outside all of them.
 */
export function scanManuscript(
  text: string,
  ranges: readonly number[],
  matcher: TermMatcher,
  chapters: readonly ChapterSpan[],
  onChapter: (present: number[]) => void,
): WordTable {
  const table = new WordTable();
  const trie = new WordTrie();

  // The names of the current chapter; outside chapters, names are not looked for.
  let chapter = -1;
  const lastChapterOf = new Int32Array(matcher.termCount).fill(-1);
  const present: number[] = [];
  const inChapter: MatchFound = (row) => {
    const terms = matcher.termsEndingAt(row);
    for (let k = 0; k < terms.length; k++) {
      if (lastChapterOf[terms[k]] === chapter) continue;
      lastChapterOf[terms[k]] = chapter;
      present.push(terms[k]);
    }
  };
  const outside: MatchFound = () => undefined;

  let r = 0;
  for (let k = 0; k < chapters.length; k++) {
    const { title, contentStart, contentEnd } = chapters[k];
    for (; r < ranges.length && ranges[r] < contentStart; r += 2) readWords(text, ranges[r], ranges[r + 1], 0, matcher, outside, trie, table);
    chapter = k;
    present.length = 0;
    // The title and the text are read apart, as two texts.
    stepNames(matcher, title, 0, title.length, 0, inChapter);
    let row = 0;
    let at = contentStart;
    for (; r < ranges.length && ranges[r] < contentEnd; r += 2) {
      row = stepNames(matcher, text, at, ranges[r], row, inChapter);
      row = readWords(text, ranges[r], ranges[r + 1], row, matcher, inChapter, trie, table);
      at = ranges[r + 1];
    }
    stepNames(matcher, text, at, contentEnd, row, inChapter);
    present.sort((a, b) => a - b);
    onChapter(present);
  }
  for (; r < ranges.length; r += 2) readWords(text, ranges[r], ranges[r + 1], 0, matcher, outside, trie, table);
  return table;
}
