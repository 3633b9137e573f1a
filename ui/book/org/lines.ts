// Line-level helpers shared by the Org model. Texts are split at line feeds only; a carriage
// return stays part of its line.

/** Same set of characters as the white space of JavaScript regular expressions and `trim`. */
export function isWhiteSpaceCode(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

const ASTERISK = 42;

/** A heading line: one or more asterisks followed by white space. */
export function isHeadingLine(line: string): boolean {
  if (line.charCodeAt(0) !== ASTERISK) return false;
  let i = 1;
  while (line.charCodeAt(i) === ASTERISK) i++;
  return i < line.length && isWhiteSpaceCode(line.charCodeAt(i));
}

/**
 * The text up to its first heading line (all of it when it has none), found without cutting the
 * text into lines: a chapter's own lines before its first scene.
 */
export function textBeforeFirstHeading(text: string): string {
  const next = (from: number) => {
    const at = text.indexOf("\n*", from);
    return at === -1 ? -1 : at + 1;
  };
  for (let start = text.charCodeAt(0) === ASTERISK ? 0 : next(0); start !== -1; start = next(start)) {
    const end = text.indexOf("\n", start);
    if (isHeadingLine(text.slice(start, end === -1 ? text.length : end))) return text.slice(0, start);
  }
  return text;
}

/** Whether the line, trimmed, begins with `prefix` (given in upper case), ignoring case. */
export function trimmedStartsWithUpper(line: string, prefix: string): boolean {
  let i = 0;
  while (i < line.length && isWhiteSpaceCode(line.charCodeAt(i))) i++;
  if (line.length - i < prefix.length) return false;
  return line.slice(i, i + prefix.length).toUpperCase() === prefix;
}

export function isDrawerStart(line: string): boolean {
  return trimmedStartsWithUpper(line, ":PROPERTIES:");
}

export function isDrawerEnd(line: string): boolean {
  return trimmedStartsWithUpper(line, ":END:");
}

/**
 * Start offsets of every line of a text, so that a parse can look at lines without cutting
 * the whole text into strings first.
 */
export class LineIndex {
  /** Start offsets in a typed array: a book of a million words has some 100,000 lines. */
  private starts: Int32Array;
  readonly count: number;

  private static last: LineIndex | null = null;

  /**
   * The index of a text, shared with the previous call for the same text: the views parse the
   * same text for sections, records and single properties one after another.
   */
  static of(text: string): LineIndex {
    const last = LineIndex.last;
    if (last !== null && last.text === text) return last;
    const index = new LineIndex(text);
    LineIndex.last = index;
    return index;
  }

  private constructor(readonly text: string) {
    // Offsets only: keeping a string per line alive would cost more in garbage collection than
    // the split itself.
    let starts = new Int32Array(Math.max(16, (text.length >> 5) + 1));
    let count = 1;
    for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) {
      if (count === starts.length) {
        const grown = new Int32Array(starts.length * 2);
        grown.set(starts);
        starts = grown;
      }
      starts[count++] = i + 1;
    }
    this.starts = starts;
    this.count = count;
  }

  start(i: number): number {
    return this.starts[i];
  }

  /** Offset just past the line's last character (its line feed excluded). */
  end(i: number): number {
    return i + 1 < this.count ? this.starts[i + 1] - 1 : this.text.length;
  }

  line(i: number): string {
    return this.text.slice(this.starts[i], this.end(i));
  }

  /** The line holding a text offset. */
  lineOf(offset: number): number {
    let low = 0;
    let high = this.count - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid] <= offset) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  private byFirst = new Map<string, Int32Array>();
  private byLead = new Map<string, Int32Array>();

  /** The lines that begin with `char`, in order. */
  linesBeginningWith(char: string): Int32Array {
    let found = this.byFirst.get(char);
    if (found) return found;
    const code = char.charCodeAt(0);
    const { text, starts, count } = this;
    const lines: number[] = [];
    for (let i = 0; i < count; i++) if (text.charCodeAt(starts[i]) === code) lines.push(i);
    found = Int32Array.from(lines);
    this.byFirst.set(char, found);
    return found;
  }

  /** The lines whose first non-blank character is `char`, in order. */
  linesLedBy(char: string): Int32Array {
    let found = this.byLead.get(char);
    if (found) return found;
    const code = char.charCodeAt(0);
    const { text, starts, count } = this;
    const lines: number[] = [];
    for (let i = 0; i < count; i++) {
      let p = starts[i];
      let c = text.charCodeAt(p);
      if (c === code) {
        lines.push(i);
        continue;
      }
      // Most lines start with a letter: only blanks lead on to a look further.
      if ((c > 32 && c < 0xa0) || c === 10 || !isWhiteSpaceCode(c)) continue;
      const end = i + 1 < count ? starts[i + 1] - 1 : text.length;
      while (++p < end) {
        c = text.charCodeAt(p);
        if (!isWhiteSpaceCode(c)) break;
      }
      if (p < end && c === code) lines.push(i);
    }
    found = Int32Array.from(lines);
    this.byLead.set(char, found);
    return found;
  }

  private headings: Int32Array | null = null;

  /** Every heading line, in order. */
  headingLines(): Int32Array {
    if (this.headings === null) {
      this.headings = this.linesBeginningWith("*").filter((line) => isHeadingLine(this.line(line)));
    }
    return this.headings;
  }

  /** The first heading line after `line`, or the line count. */
  nextHeadingLine(line: number): number {
    const headings = this.headingLines();
    const k = firstAtOrAfter(headings, line + 1);
    return k < headings.length ? headings[k] : this.count;
  }

  /** The text of lines [first, last], joined with line feeds; empty when first > last. */
  joined(first: number, last: number): string {
    if (first > last || first >= this.count) return "";
    return this.text.slice(this.starts[first], this.end(last));
  }
}

/** Position of the first value at or above `value` in a sorted array. */
export function firstAtOrAfter(sorted: Int32Array, value: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (sorted[mid] < value) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** Lines of a text without the empty line that a final line feed leaves after it. */
export function splitKeepingFinalNewline(text: string): { lines: string[]; finalNewline: boolean } {
  const lines = text.split("\n");
  const finalNewline = lines.length > 1 && lines[lines.length - 1] === "";
  if (finalNewline) lines.pop();
  return { lines, finalNewline };
}

export function joinWithFinalNewline(lines: string[], finalNewline: boolean): string {
  const text = lines.join("\n");
  return finalNewline ? text + "\n" : text;
}

/**
 * A value that must stay on one line (a property, a field, a heading title): its line breaks
 * become blanks, so that a pasted text can never start a heading or a drawer of its own.
 */
export function singleLine(value: string): string {
  return value.includes("\n") || value.includes("\r") ? value.replace(/\r\n|[\r\n]/g, " ") : value;
}

/** Lines [start, start + deleteCount) of a text replaced by `lines` (written without line ends). */
export interface LineSplice {
  start: number;
  deleteCount: number;
  lines: readonly string[];
}

/** Whether the line break after `parts[i]` (a piece of `text.split("\n")`) is CRLF; null when none follows it. */
function breakAfter(parts: readonly string[], i: number): boolean | null {
  return i >= 0 && i < parts.length - 1 ? parts[i].endsWith("\r") : null;
}

/**
 * Applies line splices to a text, numbered as the text's lines (split at line feeds, a final
 * line feed ending the last line). Every line no splice covers keeps its bytes, carriage return
 * included; the lines written take the line end of the lines around them, so a CRLF file stays
 * CRLF. Splices must not overlap.
 */
export function spliceLines(text: string, splices: readonly LineSplice[]): string {
  if (splices.length === 0) return text;
  const parts = text.split("\n");
  const finalNewline = parts.length > 1 && parts[parts.length - 1] === "";
  const count = finalNewline ? parts.length - 1 : parts.length;
  const endedWithCr = parts[parts.length - 1].endsWith("\r");
  const firstBreak = text.indexOf("\n");
  const firstBreakIsCrLf = firstBreak > 0 && text.charCodeAt(firstBreak - 1) === 13;
  const ordered = [...splices].sort((a, b) => b.start - a.start);
  for (const { start, deleteCount, lines } of ordered) {
    const from = Math.max(0, Math.min(start, count));
    const removed = Math.max(0, Math.min(deleteCount, count - from));
    // The line end of the neighbouring lines, else the text's first one.
    const crlf = breakAfter(parts, from - 1) ?? breakAfter(parts, from + removed - 1) ?? breakAfter(parts, from + removed) ?? firstBreakIsCrLf;
    const written = lines.map((line) => (crlf ? `${line}\r` : line));
    // Lines added after a last line that had no line end: that line now needs one.
    if (from === count && !finalNewline && written.length > 0 && crlf) parts[count - 1] += "\r";
    parts.splice(from, removed, ...written);
  }
  // Without a final line feed, the last line carries no line end of its own.
  const last = parts.length - 1;
  if (!finalNewline && !endedWithCr && parts[last].endsWith("\r")) parts[last] = parts[last].slice(0, -1);
  return parts.join("\n");
}
