// The section tree of an Org text, moving a section, and the word count.

import { isWhiteSpaceCode, LineIndex, splitKeepingFinalNewline, joinWithFinalNewline } from "./lines";
import { COMMENT_TITLE, extractTags, isAuthorOnlyTitle, stripTags } from "./tags";

export interface Section {
  /** "sec-" and the heading's rank in this parse, from 1. */
  id: string;
  level: number;
  /** Heading text trimmed, trailing tags stripped. */
  title: string;
  /** Heading text after the asterisks, trimmed. */
  rawTitle: string;
  lineStart: number;
  /** Line before the next heading, or the text's last line. */
  lineEnd: number;
  /** Lines between the heading and the next heading, joined with line feeds. */
  content: string;
  isComment: boolean;
  isAuthorOnly: boolean;
  tags: string[];
  isExportTitle: boolean;
  children: Section[];
}

// A heading ending in a carriage return (a file with CRLF line ends) is a heading all the
// same: its title is trimmed like any other.
const TREE_HEADING = /^(\*+)\s+([^]+)$/;

type BlockMarker = "begin-comment" | "end-comment" | "begin-export" | "end-export" | null;

function blockMarker(line: string): BlockMarker {
  const head = line.slice(0, 15).toUpperCase();
  if (head.startsWith("#+BEGIN_COMMENT")) return "begin-comment";
  if (head.startsWith("#+END_COMMENT")) return "end-comment";
  if (head.startsWith("#+BEGIN_EXPORT")) return "begin-export";
  if (head.startsWith("#+END_EXPORT")) return "end-export";
  return null;
}

function makeSection(counter: number, level: number, headingText: string, lineStart: number): Section {
  const rawTitle = headingText.trim();
  const tags = extractTags(rawTitle);
  const isComment = COMMENT_TITLE.test(rawTitle);
  return {
    id: `sec-${counter}`,
    level,
    title: stripTags(rawTitle),
    rawTitle,
    lineStart,
    lineEnd: lineStart,
    content: "",
    isComment,
    isAuthorOnly: isAuthorOnlyTitle(rawTitle),
    tags,
    isExportTitle: tags.some((tag) => {
      const lower = tag.toLowerCase();
      return lower === "title" || lower === "titre";
    }),
    children: [],
  };
}

/** The sections of a text in heading order (pre-order), over an existing line index. */
function scanSections(index: LineIndex): Section[] {
  const flat: Section[] = [];
  let inComment = false;
  let inExport = false;
  const stars = index.linesBeginningWith("*");
  const hashes = index.linesBeginningWith("#");
  let s = 0;
  let h = 0;
  while (s < stars.length) {
    if (h < hashes.length && hashes[h] < stars[s]) {
      const marker = blockMarker(index.line(hashes[h++]));
      if (marker === "begin-comment") inComment = true;
      else if (marker === "end-comment") inComment = false;
      else if (marker === "begin-export") inExport = true;
      else if (marker === "end-export") inExport = false;
      continue;
    }
    const i = stars[s++];
    if (inComment || inExport) continue;
    const match = TREE_HEADING.exec(index.line(i));
    if (match) flat.push(makeSection(flat.length + 1, match[1].length, match[2], i));
  }
  const lastLine = index.count - 1;
  for (let k = 0; k < flat.length; k++) {
    const section = flat[k];
    section.lineEnd = k + 1 < flat.length ? flat[k + 1].lineStart - 1 : lastLine;
    section.content = index.joined(section.lineStart + 1, section.lineEnd);
  }
  return flat;
}

const scanned = new WeakMap<LineIndex, readonly Section[]>();

/**
 * The sections of a text in heading order, shared by every reader of the same text (records,
 * properties, moves). Read-only: `parseSections` hands out copies of its own.
 */
export function sectionsOf(index: LineIndex): readonly Section[] {
  let sections = scanned.get(index);
  if (!sections) {
    sections = scanSections(index);
    scanned.set(index, sections);
  }
  return sections;
}

/** Links sections given in pre-order into a tree and returns its roots. */
function buildTree(flat: Section[]): Section[] {
  const roots: Section[] = [];
  const stack: Section[] = [];
  for (const section of flat) {
    while (stack.length > 0 && stack[stack.length - 1].level >= section.level) stack.pop();
    if (stack.length > 0) stack[stack.length - 1].children.push(section);
    else roots.push(section);
    stack.push(section);
  }
  return roots;
}

/** The section tree of a text. Headings inside comment and export blocks are not sections. */
export function parseSections(text: string): Section[] {
  return buildTree(sectionsOf(LineIndex.of(text)).map((section) => ({ ...section, tags: [...section.tags], children: [] })));
}

/** The sections of a tree in pre-order. */
export function flattenSections(tree: readonly Section[]): Section[] {
  // Iterative, so that a text nesting thousands of heading levels cannot exhaust the stack.
  const flat: Section[] = [];
  const pending: Section[] = [...tree].reverse();
  while (pending.length > 0) {
    const section = pending.pop()!;
    flat.push(section);
    for (let k = section.children.length - 1; k >= 0; k--) pending.push(section.children[k]);
  }
  return flat;
}

/** The last section in pre-order whose heading is at or above the line. */
export function sectionAtLine(tree: readonly Section[], line: number): Section | null {
  let found: Section | null = null;
  for (const section of flattenSections(tree)) {
    if (section.lineStart <= line) found = section;
  }
  return found;
}

/** Lines of a section with its sub-sections: [start, end). */
export function subtreeRange(flat: readonly Section[], index: number, lineCount: number): { start: number; end: number } {
  const section = flat[index];
  for (let k = index + 1; k < flat.length; k++) {
    if (flat[k].level <= section.level) return { start: section.lineStart, end: flat[k].lineStart };
  }
  return { start: section.lineStart, end: lineCount };
}

/**
 * Cuts the lines [start, end) out and inserts them at `insertAt` (a line of the original
 * text outside the cut range). The empty line after a final line feed belongs to no section,
 * so a moved last section neither takes the final line feed along nor leaves a blank line.
 */
export function moveLineBlock(
  lines: readonly string[],
  block: { start: number; end: number },
  insertAt: number,
  transform: (moved: string[]) => string[] = (moved) => moved,
): { lines: string[]; movedLineStart: number } {
  const moved = transform(lines.slice(block.start, block.end));
  const remaining = [...lines.slice(0, block.start), ...lines.slice(block.end)];
  const at = insertAt >= block.end ? insertAt - (block.end - block.start) : insertAt;
  remaining.splice(at, 0, ...moved);
  return { lines: remaining, movedLineStart: at };
}

/**
 * Index in `flat` (sections of the current text) of the section that `known` (read from an
 * earlier parse) stands for: the one at the same line with the same heading, else the one with
 * the same heading and level nearest to that line; -1 when the text no longer holds it.
 */
export function relocateSection(flat: readonly Section[], known: Pick<Section, "lineStart" | "rawTitle" | "level">): number {
  let best = -1;
  let bestDistance = Infinity;
  for (let k = 0; k < flat.length; k++) {
    const section = flat[k];
    if (section.rawTitle !== known.rawTitle || section.level !== known.level) continue;
    const distance = Math.abs(section.lineStart - known.lineStart);
    if (distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * Moves a section with its sub-sections before or after another one (after it when the
 * source came first, so that dragging down lands below the target). Levels are kept.
 */
export function moveSection(
  text: string,
  sourceId: string,
  targetId: string,
  tree: readonly Section[],
): { text: string; movedLineStart: number } | null {
  if (sourceId === targetId) return null;
  const given = flattenSections(tree);
  const givenSource = given.find((section) => section.id === sourceId);
  const givenTarget = given.find((section) => section.id === targetId);
  if (!givenSource || !givenTarget) return null;
  // The tree may come from an earlier version of the text: work on the text's own sections.
  const flat = sectionsOf(LineIndex.of(text));
  const sourceIndex = relocateSection(flat, givenSource);
  const targetIndex = relocateSection(flat, givenTarget);
  if (sourceIndex < 0 || targetIndex < 0 || sourceIndex === targetIndex) return null;
  const { lines, finalNewline } = splitKeepingFinalNewline(text);
  const source = subtreeRange(flat, sourceIndex, lines.length);
  const target = subtreeRange(flat, targetIndex, lines.length);
  if (target.start >= source.start && target.start < source.end) return null;
  const insertAt = source.start < target.start ? target.end : target.start;
  const result = moveLineBlock(lines, source, insertAt);
  return { text: joinWithFinalNewline(result.lines, finalNewline), movedLineStart: result.movedLineStart };
}

const LATIN1_SPACE = Uint8Array.from({ length: 256 }, (_, c) => (isWhiteSpaceCode(c) ? 1 : 0));

/** Number of runs of non-white-space characters. */
export function countWords(text: string): number {
  return countWordsIn(text, 0, text.length).count;
}

/** A word count taken up to some place in a text, which `countWordsIn` goes on from. */
export interface WordTally {
  count: number;
  /** 1 when the character before that place is white space (or there is none). */
  previousSpace: number;
}

/** The count of `tally` (from the start: none) carried over the text from `from` to `to`. */
export function countWordsIn(text: string, from: number, to: number, tally: WordTally = { count: 0, previousSpace: 1 }): WordTally {
  // Branch-free over the common characters: this runs over the whole manuscript on each change.
  let count = tally.count;
  let previousSpace = tally.previousSpace;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    const space = c < 256 ? LATIN1_SPACE[c] : isWhiteSpaceCode(c) ? 1 : 0;
    count += previousSpace & (space ^ 1);
    previousSpace = space;
  }
  return { count, previousSpace };
}
