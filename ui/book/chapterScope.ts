/**
 * The chapter scope: the editor shows one chapter of a file, from a heading line up to the next
 * heading of the same or a higher level. Everything here works on character offsets so that a
 * keystroke in a long manuscript costs one scan for line ends and no splitting of the text.
 */

import { isAuthorOnlyTitle } from "./org/tags";

export interface HeadingLine {
  /** 0-based line number in the whole text. */
  line: number;
  /** Offset of the line's first character. */
  offset: number;
  /** Number of leading "*". */
  level: number;
  /** A COMMENT heading or one tagged :author: or :note:, which the reader never sees. */
  authorOnly: boolean;
}

export interface HeadingIndex {
  headings: HeadingLine[];
  lineCount: number;
}

export interface ScopeRange {
  /** First line of the range (the scope heading's line). */
  startLine: number;
  /** First line after the range. */
  endLine: number;
  startOffset: number;
  /** Offset just past the range's last character (before the line feed that ends it). */
  endOffset: number;
  level: number;
}

const ASTERISK = 42;
const WHITESPACE = /\s/;

function headingAt(text: string, offset: number, end: number, line: number): HeadingLine | null {
  let stars = 0;
  while (offset + stars < end && text.charCodeAt(offset + stars) === ASTERISK) stars++;
  if (stars === 0 || offset + stars >= end || !WHITESPACE.test(text[offset + stars])) return null;
  let titleStart = offset + stars;
  while (titleStart < end && WHITESPACE.test(text[titleStart])) titleStart++;
  const title = text.slice(titleStart, end);
  return { line, offset, level: stars, authorOnly: isAuthorOnlyTitle(title) };
}

/** Heading lines of a text split at line feeds only; lines inside blocks count like any other. */
export function indexHeadings(text: string): HeadingIndex {
  const headings: HeadingLine[] = [];
  let line = 0;
  let start = 0;
  for (;;) {
    const newline = text.indexOf("\n", start);
    const end = newline === -1 ? text.length : newline;
    if (text.charCodeAt(start) === ASTERISK) {
      const heading = headingAt(text, start, end, line);
      if (heading) headings.push(heading);
    }
    if (newline === -1) break;
    start = newline + 1;
    line++;
  }
  return { headings, lineCount: line + 1 };
}

/**
 * Where a manuscript opens: the first top-level heading that is not author-only, provided the
 * top level holds at least two headings. Returns its position among all heading lines.
 */
export function initialScopeIndex(index: HeadingIndex): number | null {
  const { headings } = index;
  if (headings.length === 0) return null;
  const top = Math.min(...headings.map((heading) => heading.level));
  const topLevel = headings.filter((heading) => heading.level === top);
  if (topLevel.length < 2) return null;
  const first = headings.findIndex((heading) => heading.level === top && !heading.authorOnly);
  return first === -1 ? null : first;
}

/** The lines of the chapter whose heading stands at position `position`, or null. */
export function scopeRange(text: string, index: HeadingIndex, position: number | null): ScopeRange | null {
  if (position === null || position < 0 || position >= index.headings.length) return null;
  const heading = index.headings[position];
  for (let next = position + 1; next < index.headings.length; next++) {
    const candidate = index.headings[next];
    if (candidate.level <= heading.level) {
      return {
        startLine: heading.line,
        endLine: candidate.line,
        startOffset: heading.offset,
        endOffset: candidate.offset - 1,
        level: heading.level,
      };
    }
  }
  return {
    startLine: heading.line,
    endLine: index.lineCount,
    startOffset: heading.offset,
    endOffset: text.length,
    level: heading.level,
  };
}

/** The text with the range's lines replaced by the lines of `replacement`. */
export function replaceRange(text: string, range: ScopeRange | null, replacement: string): string {
  if (!range) return replacement;
  return text.slice(0, range.startOffset) + replacement + text.slice(range.endOffset);
}

/**
 * The heading index of `replaceRange(text, range, replacement)`, built from the old index: the
 * headings before the range stay, those after it shift, and only the replacement is scanned.
 * Typing in one chapter thus scans the chapter, not the whole manuscript.
 */
export function indexAfterReplacement(index: HeadingIndex, range: ScopeRange, replacement: string): HeadingIndex {
  const inner = indexHeadings(replacement);
  const lineShift = inner.lineCount - (range.endLine - range.startLine);
  const offsetShift = replacement.length - (range.endOffset - range.startOffset);
  const headings = index.headings.slice(0, firstHeadingFrom(index, range.startLine));
  for (const heading of inner.headings) {
    headings.push({ ...heading, line: heading.line + range.startLine, offset: heading.offset + range.startOffset });
  }
  for (let position = firstHeadingFrom(index, range.endLine); position < index.headings.length; position++) {
    const heading = index.headings[position];
    headings.push(
      lineShift === 0 && offsetShift === 0
        ? heading
        : { ...heading, line: heading.line + lineShift, offset: heading.offset + offsetShift },
    );
  }
  return { headings, lineCount: index.lineCount + lineShift };
}

/** Position of the first heading at or after `line`. */
function firstHeadingFrom(index: HeadingIndex, line: number): number {
  let low = 0;
  let high = index.headings.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (index.headings[middle].line < line) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** `replaceRange` together with the heading index of the result (see `indexAfterReplacement`). */
export function replaceRangeIndexed(
  text: string,
  index: HeadingIndex,
  range: ScopeRange,
  replacement: string,
): { text: string; index: HeadingIndex } {
  return { text: replaceRange(text, range, replacement), index: indexAfterReplacement(index, range, replacement) };
}

/**
 * The chapter that holds `line` once the scope must move: the nearest heading at or above the
 * line whose level is at most `level`. Returns its position among the heading lines, or null
 * when the line lies above every such heading.
 */
export function enclosingHeading(index: HeadingIndex, line: number, level: number): number | null {
  for (let position = index.headings.length - 1; position >= 0; position--) {
    const heading = index.headings[position];
    if (heading.line <= line && heading.level <= level) return position;
  }
  return null;
}

/** Position of the heading on `line`, or -1 when that line is no heading. */
export function headingPositionOfLine(index: HeadingIndex, line: number): number {
  let low = 0;
  let high = index.headings.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const at = index.headings[middle].line;
    if (at === line) return middle;
    if (at < line) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}
