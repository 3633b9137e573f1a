// Heading tags: reading, writing, stripping and repairing them.
//
// Two forms are read: the shared-colon run (":a:b:c:") and the spaced run (":a: :b: :c:").
// This program always writes the spaced run.

import { isHeadingLine, isWhiteSpaceCode, LineIndex } from "./lines";

/** Tags that steer the preview and the export rather than name a theme. */
export const SPECIAL_TAGS: readonly string[] = ["title", "titre", "author", "note", "export", "noexport", "comment"];

const COLON = 58;

/** A title that begins with the word COMMENT, in any letter case. */
export const COMMENT_TITLE = /^COMMENT(?:\s|$)/i;
const AUTHOR_ONLY_TAG = /:(?:author|note):/i;

/**
 * Whether a heading's title (the rest of its line after the stars and white space) marks
 * matter the reader never sees: a COMMENT heading or one tagged :author: or :note:. The one
 * rule of the outline, the chapter scope and the preview.
 */
export function isAuthorOnlyTitle(title: string): boolean {
  return COMMENT_TITLE.test(title) || AUTHOR_ONLY_TAG.test(title);
}

// The closing colon is only looked at, not consumed, so that in ":a:b:" it opens the next tag.
const TAG_GROUP = /:([^:\s]+)(?=:)/g;
const SHARED_RUN = /^(?::[^:\s]+)+:$/;
const SPACED_RUN = /^:[^:\s]+:(?: :[^:\s]+:)*$/;

function isTagWordCode(c: number): boolean {
  return c !== COLON && !isWhiteSpaceCode(c);
}

/** Every tag word found in the text, left to right. */
export function extractTags(text: string): string[] {
  const tags: string[] = [];
  if (!text.includes(":")) return tags;
  TAG_GROUP.lastIndex = 0;
  for (let match = TAG_GROUP.exec(text); match !== null; match = TAG_GROUP.exec(text)) tags.push(match[1]);
  return tags;
}

/** The spaced run: each word between its own pair of colons, groups joined by single blanks. */
export function formatTags(tags: readonly string[]): string {
  return tags.map((tag) => `:${tag}:`).join(" ");
}

/**
 * Start of the trailing run of tag groups of `text` (which has no trailing white space), or -1.
 * Scans backwards so that a long heading full of colons costs one pass.
 */
function trailingRunStart(text: string): number {
  let runStart = -1;
  let p = text.length;
  for (;;) {
    if (p === 0 || text.charCodeAt(p - 1) !== COLON) break;
    let q = p - 1; // a closing colon
    let groups = 0;
    for (;;) {
      let w = q;
      while (w > 0 && isTagWordCode(text.charCodeAt(w - 1))) w--;
      if (w === q || w === 0 || text.charCodeAt(w - 1) !== COLON) break;
      q = w - 1; // the opening colon, which may close the group before it
      groups++;
    }
    if (groups === 0) break;
    runStart = q;
    p = q;
    while (p > 0 && isWhiteSpaceCode(text.charCodeAt(p - 1))) p--;
  }
  return runStart;
}

/** The title without its trailing run of tags (in either form), trimmed. */
export function stripTags(title: string): string {
  const text = title.trimEnd();
  const start = trailingRunStart(text);
  return (start === -1 ? text : text.slice(0, start)).trim();
}

/**
 * Where a repair may start looking for a broken tag run: past every word that stands alone
 * between blanks (a title word, as in "Chapitre 1 : La nuit :title:") and past every blank
 * that separates two words (removing it would glue them together). A run starting earlier
 * would turn title words into tags or merge them.
 */
function firstRepairableOffset(rest: string): number {
  let allowed = 0;
  let i = 0;
  const n = rest.length;
  while (i < n) {
    while (i < n && isWhiteSpaceCode(rest.charCodeAt(i))) i++;
    if (i >= n) break;
    const chunkStart = i;
    let hasColon = false;
    while (i < n && !isWhiteSpaceCode(rest.charCodeAt(i))) {
      if (rest.charCodeAt(i) === COLON) hasColon = true;
      i++;
    }
    if (!hasColon) allowed = i;
    // A blank between a word's end and the next chunk's word start would be removed.
    if (chunkStart > 0 && rest.charCodeAt(chunkStart) !== COLON) {
      let before = chunkStart - 1;
      while (before >= 0 && isWhiteSpaceCode(rest.charCodeAt(before))) before--;
      if (before >= 0 && rest.charCodeAt(before) !== COLON) allowed = Math.max(allowed, chunkStart);
    }
  }
  return allowed;
}

/**
 * For every offset of `rest`, whether the text from there with all white space removed is a
 * shared-colon run (starts and ends with a colon, holds a word, has no two colons in a row).
 */
function sharedRunStarts(rest: string): boolean[] {
  const n = rest.length;
  const result = new Array<boolean>(n).fill(false);
  let last = n - 1;
  while (last >= 0 && isWhiteSpaceCode(rest.charCodeAt(last))) last--;
  if (last < 0 || rest.charCodeAt(last) !== COLON) return result;
  let nextCode = -1; // first non-blank character after the current offset
  let hasDoubleColon = false;
  let hasWord = false;
  for (let i = last; i >= 0; i--) {
    const c = rest.charCodeAt(i);
    if (isWhiteSpaceCode(c)) continue;
    if (c === COLON) {
      if (nextCode === COLON) hasDoubleColon = true;
      result[i] = hasWord && !hasDoubleColon;
    } else {
      hasWord = true;
    }
    nextCode = c;
  }
  return result;
}

/**
 * Rewrites a heading's malformed trailing tags (": title:", ":a: b:", a run followed by blanks)
 * as the spaced run. The words of the heading are never changed: title words stay title
 * words, and words are neither merged nor split. A line ending in a carriage return keeps it;
 * a line holding any other carriage return is left alone.
 */
export function repairHeadingTags(line: string): string {
  if (!isHeadingLine(line)) return line;
  let body = line;
  let lineEnd = "";
  if (body.endsWith("\r")) {
    body = body.slice(0, -1);
    lineEnd = "\r";
  }
  if (body.includes("\r")) return line;
  const prefixMatch = /^\*+\s+/.exec(body);
  if (!prefixMatch) return line;
  const prefix = prefixMatch[0];
  const rest = body.slice(prefix.length);
  if (!rest.includes(":")) return line;

  const runStarts = sharedRunStarts(rest);
  const allowed = firstRepairableOffset(rest);
  for (let i = allowed; i < rest.length; i++) {
    if (!runStarts[i]) continue;
    if (i > 0 && !isWhiteSpaceCode(rest.charCodeAt(i - 1))) continue;
    const run = rest.slice(i);
    if (SHARED_RUN.test(run) || SPACED_RUN.test(run)) return line;
    const words = run.replace(/\s+/g, "").split(":").filter((word) => word !== "");
    const titlePart = rest.slice(0, i).trimEnd();
    return prefix + (titlePart === "" ? "" : titlePart + " ") + formatTags(words) + lineEnd;
  }
  return line;
}

/** Repairs every heading line of a text; the same text comes back when nothing changed. */
export function repairAllHeadingTags(text: string): { text: string; fixedCount: number } {
  const index = LineIndex.of(text);
  const pieces: string[] = [];
  let copiedUpTo = 0;
  let fixedCount = 0;
  for (const i of index.headingLines()) {
    const line = index.line(i);
    const repaired = repairHeadingTags(line);
    if (repaired === line) continue;
    pieces.push(text.slice(copiedUpTo, index.start(i)), repaired);
    copiedUpTo = index.end(i);
    fixedCount++;
  }
  if (fixedCount === 0) return { text, fixedCount };
  pieces.push(text.slice(copiedUpTo));
  return { text: pieces.join(""), fixedCount };
}
