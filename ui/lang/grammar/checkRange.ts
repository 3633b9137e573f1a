/**
 * What an automatic check sends: never the whole book on a pause. A chapter-scoped editor sends
 * its chapter; the whole file sends the chapter around the caret. Either is narrowed to the
 * paragraphs around the caret when it is longer than one check should take.
 */
import { stripTags } from "../../book/org";
import { detachedText } from "../../platform/detachedText";

/** A part of the editor's text, as whole lines: `startLine` up to (not including) `endLine`. */
export interface CheckRange {
  startLine: number;
  endLine: number;
  content: string;
}

/** Larger texts are narrowed; Grammalecte takes a few seconds for this much prose. */
export const AUTO_CHECK_MAX_CHARS = 40_000;
/**
 * A chapter shorter than this takes the chapters after it along: the lines before a book's
 * first heading, where the caret starts, are rarely all there is to check.
 */
export const AUTO_CHECK_MIN_CHARS = 2_000;

const CHAPTER_HEADING = /^\*{1,2}\s/;

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) starts.push(at + 1);
  return starts;
}

/**
 * The lines an automatic check sends. `focusLine` is the caret's line in `text`; `wholeText`
 * says that the text is already one chapter (the editor is scoped to it).
 */
export function autoCheckRange(
  text: string,
  focusLine: number,
  wholeText: boolean,
  { min = AUTO_CHECK_MIN_CHARS, max = AUTO_CHECK_MAX_CHARS }: { min?: number; max?: number } = {},
): CheckRange {
  const starts = lineStarts(text);
  const lineCount = starts.length;
  const lineText = (n: number) => text.slice(starts[n], n + 1 < lineCount ? starts[n + 1] - 1 : text.length);
  const focus = Math.min(Math.max(0, Math.trunc(focusLine) || 0), lineCount - 1);
  const size = (from: number, to: number) => (to < lineCount ? starts[to] - 1 : text.length) - starts[from];
  let start = 0;
  let end = lineCount;
  if (!wholeText) {
    start = focus;
    while (start > 0 && !CHAPTER_HEADING.test(lineText(start))) start--;
    end = focus + 1;
    while (end < lineCount && !CHAPTER_HEADING.test(lineText(end))) end++;
    while (end < lineCount && size(start, end) < min) {
      end++;
      while (end < lineCount && !CHAPTER_HEADING.test(lineText(end))) end++;
    }
  }
  if (size(start, end) > max) {
    // Paragraphs around the caret, taken alternately below and above it, within the budget.
    let from = focus;
    let to = focus + 1;
    let grew = true;
    while (grew) {
      grew = false;
      if (to < end && size(from, to + 1) <= max) {
        to++;
        grew = true;
      }
      if (from > start && size(from - 1, to) <= max) {
        from--;
        grew = true;
      }
    }
    start = from;
    end = to;
  }
  const content = text.slice(starts[start], end < lineCount ? starts[end] - 1 : text.length);
  return { startLine: start, endLine: end, content };
}

/**
 * A heading's words, in memory of their own: the coverage keeps the titles of every chapter
 * checked, and a title cut from the text would keep that whole version of the book alive.
 */
function headingTitle(line: string): string {
  return detachedText(stripTags(line.replace(/^\*+\s*/, "")).trim());
}

/**
 * The chapters a checked range touches, named by their headings (without stars and tags): the
 * chapter its first line lies in, then every chapter that begins inside it. Lines before the
 * first heading belong to no chapter.
 */
export function chapterTitlesIn(text: string, startLine: number, endLine: number): string[] {
  const titles: string[] = [];
  let above: string | null = null;
  let start = 0;
  for (let n = 0; n < endLine && start <= text.length; n++) {
    const end = text.indexOf("\n", start);
    const line = text.slice(start, end === -1 ? text.length : end);
    const heading = CHAPTER_HEADING.test(line);
    if (n === startLine && !heading && above !== null) titles.push(above);
    if (heading) {
      above = headingTitle(line);
      if (n >= startLine) titles.push(above);
    }
    if (end === -1) break;
    start = end + 1;
  }
  return titles;
}
