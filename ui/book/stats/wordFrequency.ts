/**
 * The most frequent words of the manuscript's prose. Org markup is not prose: comment and
 * export blocks, property drawers, every "#+" line and heading lines are left out. Words are
 * runs of at least three letters or apostrophes, lower-cased; the typographic apostrophe is
 * read as the straight one, so "l’homme" and "l'homme" are one word.
 */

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

// 1 for a code unit that belongs to a word, filled on first use; surrogate halves are decided
// as a pair.
const WORD_UNIT = new Uint8Array(65536);
const DECIDED = new Uint8Array(65536);
const LETTER_OR_MARK = /^[\p{L}\p{M}]$/u;

function isWordUnit(c: number): boolean {
  if (DECIDED[c] === 0) {
    DECIDED[c] = 1;
    WORD_UNIT[c] = c === APOSTROPHE || c === TYPOGRAPHIC_APOSTROPHE || LETTER_OR_MARK.test(String.fromCharCode(c)) ? 1 : 0;
  }
  return WORD_UNIT[c] === 1;
}

function isAstralLetter(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  if (c < 0xd800 || c > 0xdbff || i + 1 >= text.length) return false;
  return LETTER_OR_MARK.test(text.slice(i, i + 2));
}

type BlockKind = "COMMENT" | "EXPORT";

function upperStart(line: string, length: number): string {
  return line.trimStart().slice(0, length).toUpperCase();
}

/** The prose lines of an Org text, in order. */
export function proseLines(text: string): string[] {
  const lines = text.split("\n");
  const kept: string[] = [];
  // A block or drawer without its closing line is not one: only its opening line goes.
  const unclosed = new Set<string>();
  const closes = (from: number, end: string): number => {
    if (unclosed.has(end)) return -1;
    for (let j = from; j < lines.length; j++) if (upperStart(lines[j], end.length) === end) return j;
    unclosed.add(end);
    return -1;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const head = upperStart(line, 16);
    const block: BlockKind | null = head.startsWith("#+BEGIN_COMMENT")
      ? "COMMENT"
      : head.startsWith("#+BEGIN_EXPORT")
        ? "EXPORT"
        : null;
    const closing = block ? `#+END_${block}` : head.startsWith(":PROPERTIES:") ? ":END:" : null;
    if (closing) {
      const end = closes(i + 1, closing);
      if (end >= 0) {
        i = end;
        continue;
      }
    }
    if (line.trimStart().startsWith("#+")) continue;
    if (/^\*+\s/.test(line)) continue;
    kept.push(line);
  }
  return kept;
}

/** The `limit` most frequent words, most frequent first; ties in order of first appearance. */
export function wordFrequency(text: string, limit = 50): WordCount[] {
  const counts = new Map<string, number>();
  const count = (line: string, start: number, end: number) => {
    if (end - start < MIN_WORD_LENGTH) return;
    let word = line.slice(start, end).toLowerCase();
    if (word.includes("\u2019")) word = word.replaceAll("\u2019", "'");
    if (FREQUENCY_STOP_WORDS.has(word)) return;
    counts.set(word, (counts.get(word) ?? 0) + 1);
  };
  for (const line of proseLines(text)) {
    let start = -1;
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      let inWord = isWordUnit(c);
      if (!inWord && isAstralLetter(line, i)) {
        inWord = true;
        i++;
      }
      if (inWord) {
        if (start < 0) start = c >= 0xd800 && c <= 0xdbff ? i - 1 : i;
      } else if (start >= 0) {
        count(line, start, i);
        start = -1;
      }
    }
    if (start >= 0) count(line, start, line.length);
  }
  return [...counts]
    .sort((a, b) => b[1] - a[1])
    .slice(0, limit)
    .map(([word, n]) => ({ word, count: n }));
}
