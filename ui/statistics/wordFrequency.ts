/**
 * The most frequent words of the manuscript's prose. Org markup is not prose: comment and
 * export blocks, property drawers, every "#+" line and heading lines are left out. Words are
 * runs of at least three letters or apostrophes, lower-cased; the typographic apostrophe is
 * read as the straight one, so "l’homme" and "l'homme" are one word.
 *
 * The dashboard counts a whole manuscript when it opens: the scan reads the text in place and
 * makes a string only for each distinct word, never one per occurrence.
 */
import { LineIndex } from "../book/org/lines";
import { TermMatcher } from "../book/org/termMatcher";
import { scanManuscript, type WordTable } from "./manuscriptScan";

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
  // The line index is the one the chapters of the same text are read from.
  const index = LineIndex.of(text);
  const lineCount = index.count;
  const unclosed = new Set<string>();
  const closes = (from: number, closing: string): number => {
    if (unclosed.has(closing)) return -1;
    for (let j = from; j < lineCount; j++) {
      if (upperLineStart(text, index.start(j), index.end(j), closing.length) === closing) return j;
    }
    unclosed.add(closing);
    return -1;
  };
  const ranges: number[] = [];
  for (let k = 0; k < lineCount; k++) {
    const start = index.start(k);
    const end = index.end(k);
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

/** The `limit` most frequent words of a scan's table, most frequent first; ties in order of first appearance. */
export function mostFrequentWords(table: WordTable, limit: number): WordCount[] {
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

const NO_NAMES = new TermMatcher([]);

/** The `limit` most frequent words, most frequent first; ties in order of first appearance. */
export function wordFrequency(text: string, limit = 50): WordCount[] {
  return mostFrequentWords(scanManuscript(text, proseRanges(text), NO_NAMES, [], () => undefined), limit);
}
