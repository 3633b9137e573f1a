// Edits made in the preview, turned back into Org lines. The preview's blocks carry the line
// numbers of its last parse, which lags the text; an edit therefore remembers the lines it was
// made against and only ever lands on those lines, found again where they moved, or nowhere.

import { formatTags } from "../book/org";
import type { ChangeSet } from "@codemirror/state";
import { diffLines, followStretch } from "../book/edits/lineDiff";
import { changesOfHunks } from "../book/edits/textChanges";
import { blockToOrgLine, htmlToOrg, htmlToOrgAsShown, TRAILING_TAGS, type PreviewBlock } from "../book/previewModel";
import { applyShownEdit, placeInLine } from "./shownEdit";

/** The source lines a block stood for when the author began working on it. */
export interface BlockAnchor {
  lineStart: number;
  lines: readonly string[];
  /** The text `lineStart` counts in: where the lines are followed from when they changed since. */
  within: string;
}

/** A new text and the change that made it from the one it was made on. */
export interface ChangedText {
  text: string;
  change: ChangeSet;
}

/**
 * `lines` (the lines of a text) with `count` of them from `start` replaced by `added`, as the
 * new text and the change of the old one: only the characters that differ are in the change, so
 * that the book's undo and its merge with another program's edit see what the author did.
 */
export function spliceLines(lines: readonly string[], start: number, count: number, added: readonly string[]): ChangedText {
  const change = changesOfHunks(lines.join("\n"), [{ start, end: start + count, lines: [...added] }]);
  return { text: [...lines.slice(0, start), ...added, ...lines.slice(start + count)].join("\n"), change };
}

export type BlockCommit =
  /** The block's line already says what the page shows: nothing to write. */
  | { kind: "unchanged"; anchor: BlockAnchor }
  | { kind: "changed"; text: string; change: ChangeSet; anchor: BlockAnchor }
  /** The lines the edit was made against are gone or ambiguous: it is dropped, not misplaced. */
  | { kind: "lost" };

export function anchorOf(lines: readonly string[], lineStart: number, lineEnd: number, within: string): BlockAnchor {
  return { lineStart, lines: lines.slice(lineStart, lineEnd + 1), within };
}

function matchesAt(lines: readonly string[], at: number, wanted: readonly string[]): boolean {
  if (at < 0 || at + wanted.length > lines.length) return false;
  for (let i = 0; i < wanted.length; i++) if (lines[at + i] !== wanted[i]) return false;
  return true;
}

/**
 * Where the anchor's lines stand in `lines`: at their old place when they are still there,
 * else at their one other place; -1 when they are gone or found more than once (an edit put on
 * one of two equal lines could be put on the wrong one).
 */
export function locateAnchor(lines: readonly string[], anchor: BlockAnchor): number {
  if (anchor.lines.length === 0) return -1;
  if (matchesAt(lines, anchor.lineStart, anchor.lines)) return anchor.lineStart;
  let found = -1;
  for (let at = 0; at + anchor.lines.length <= lines.length; at++) {
    if (lines[at] !== anchor.lines[0] || !matchesAt(lines, at, anchor.lines)) continue;
    if (found !== -1) return -1;
    found = at;
  }
  return found;
}

/** Whether `wanted` stands anywhere in `lines`. */
function appearsIn(lines: readonly string[], wanted: readonly string[]): boolean {
  for (let at = 0; at + wanted.length <= lines.length; at++) if (matchesAt(lines, at, wanted)) return true;
  return false;
}

const HEADING_PREFIX = /^\*+\s+/;
const TODO_PREFIX = /^\s*[-*+]\s+(?:TODO|DONE|WAITING)\s+/i;
const LIST_PREFIX = /^\s*[-*+]\s+/;

/**
 * The Org line of a block edited into `html`, written over `current`, the line it replaces, the
 * whole line read back from the page (its text by `read`). What the page does not show of the
 * line (the stars and blanks of a heading, the indentation and bullet of a nested item, a task
 * keyword as typed) is kept exactly as it was written.
 */
function lineReadBack(current: string, block: PreviewBlock, html: string, read: (html: string) => string = htmlToOrg): string {
  switch (block.kind) {
    case "heading": {
      const prefix = HEADING_PREFIX.exec(current);
      if (!prefix) return blockToOrgLine(block, html);
      const tags = block.headingTagList ?? [];
      return prefix[0] + read(html) + (tags.length > 0 ? " " + formatTags(tags) : "");
    }
    case "todo":
    case "list": {
      const prefix = (block.kind === "todo" ? TODO_PREFIX : LIST_PREFIX).exec(current);
      return prefix ? prefix[0] + read(html) : blockToOrgLine(block, html);
    }
    case "paragraph":
    case "blank": {
      const text = read(html);
      // An indented paragraph keeps its indentation; an emptied one leaves an empty line.
      return text === "" ? "" : /^\s*/.exec(current)![0] + text;
    }
    default:
      return blockToOrgLine(block, html);
  }
}

/**
 * The stretch of `line` that its block shows as text: a heading's title without its stars and
 * tag group, an item without its bullet (and task keyword), a comment without its mark, the
 * whole of any other line. Null when the line is not of its block's kind any more.
 */
function shownStretch(line: string, block: PreviewBlock): [number, number] | null {
  switch (block.kind) {
    case "heading": {
      const prefix = HEADING_PREFIX.exec(line);
      if (!prefix) return null;
      const group = TRAILING_TAGS.exec(line.slice(prefix[0].length));
      return [prefix[0].length, group ? prefix[0].length + group.index : line.length];
    }
    case "todo":
    case "list": {
      const prefix = (block.kind === "todo" ? TODO_PREFIX : LIST_PREFIX).exec(line);
      return prefix ? [prefix[0].length, line.length] : null;
    }
    case "comment": {
      const prefix = block.commentPrefix ?? "";
      return line.startsWith(prefix) ? [prefix.length, line.length] : null;
    }
    default:
      return [0, line.length];
  }
}

/**
 * The Org line of a block edited into `html`, written over `current`, the line it replaces.
 * `shownHtml` is what the block showed of `current` before the author's keys: only what changed
 * between the two is written, inside the stretch of the line the block shows, and every other
 * character of the line stays as written (no-break spaces, tabs, a tag group, links as typed).
 * `typed` is what the author's keys gave meanwhile, so that the words typed are written as
 * typed. Without `shownHtml`, or when the block showed nothing or shows nothing now, the line
 * is read back whole from the page.
 */
export function editedLine(current: string, block: PreviewBlock, html: string, shownHtml?: string, typed = ""): string {
  const whole = lineReadBack(current, block, html);
  if (shownHtml === undefined || htmlToOrg(html) === "" || htmlToOrg(shownHtml) === "") return whole;
  const stretch = shownStretch(current, block);
  if (stretch === null) {
    return applyShownEdit(current, lineReadBack(current, block, shownHtml, htmlToOrgAsShown), lineReadBack(current, block, html, htmlToOrgAsShown), typed);
  }
  const [start, end] = stretch;
  return current.slice(0, start) + applyShownEdit(current.slice(start, end), htmlToOrgAsShown(shownHtml), htmlToOrgAsShown(html), typed) + current.slice(end);
}

/** Writes a block's edited HTML into `text` over the lines the edit was made against. */
export function commitBlockEdit(text: string, block: PreviewBlock, html: string, anchor: BlockAnchor, shownHtml?: string, typed = ""): BlockCommit {
  const lines = text.split("\n");
  const at = locateAnchor(lines, anchor);
  if (at === -1) return appearsIn(lines, anchor.lines) ? { kind: "lost" } : landOnChangedLine(text, lines, block, html, anchor, shownHtml, typed);
  const count = anchor.lines.length;
  const line = editedLine(lines[at], block, html, count === 1 ? shownHtml : undefined, typed);
  if (count === 1 && lines[at] === line) return { kind: "unchanged", anchor: { lineStart: at, lines: anchor.lines, within: text } };
  const { text: next, change } = spliceLines(lines, at, count, [line]);
  return { kind: "changed", text: next, change, anchor: { lineStart: at, lines: [line], within: next } };
}

/**
 * A heading line with new tags. Only its tag group is written (the spaced run), or taken away
 * with the blanks before it; the rest of the line stays as written. `titleHtml` gives the title
 * of a line that is no heading line any more.
 */
export function headingWithTags(current: string, block: PreviewBlock, titleHtml: string, tags: readonly string[]): string {
  const prefix = HEADING_PREFIX.exec(current);
  const tagText = formatTags(tags);
  if (!prefix) return blockToOrgLine({ ...block, headingTags: tagText }, titleHtml);
  const head = prefix[0];
  const rest = current.slice(head.length);
  const group = TRAILING_TAGS.exec(rest);
  if (group) {
    const start = group.index + group[0].indexOf(group[1]);
    const end = start + group[1].length;
    if (tags.length > 0) return head + rest.slice(0, start) + tagText + rest.slice(end);
    let cut = start;
    while (cut > 0 && /\s/.test(rest[cut - 1])) cut--;
    return head + rest.slice(0, cut) + rest.slice(end);
  }
  if (tags.length === 0) return current;
  // Blanks at the line's end stay at its end.
  const bodyEnd = rest.length - /\s*$/.exec(rest)![0].length;
  return head + rest.slice(0, bodyEnd) + " " + tagText + rest.slice(bodyEnd);
}

const HEADING_LINE = /^(\*+)\s/;

export type DeleteMode = "section" | "block";

/**
 * The lines a deletion removes, from `start` (a block's first line) up to, not including, the
 * returned end: the block; a heading in "section" mode with its whole section; a heading in
 * "block" mode with the property drawer right under it.
 */
export function deletionEnd(lines: readonly string[], start: number, lineEnd: number, mode: DeleteMode): number {
  let end = lineEnd + 1;
  const heading = HEADING_LINE.exec(lines[start]);
  if (!heading) return end;
  const level = heading[1].length;
  if (mode === "section") {
    end = lines.length;
    for (let i = start + 1; i < lines.length; i++) {
      const next = HEADING_LINE.exec(lines[i]);
      if (next && next[1].length <= level) {
        end = i;
        break;
      }
    }
  } else if ((lines[start + 1] ?? "").trim().toUpperCase().startsWith(":PROPERTIES:")) {
    end = lines.length;
    for (let i = start + 2; i < lines.length; i++) {
      if (lines[i].trim().toUpperCase().startsWith(":END:")) {
        end = i + 1;
        break;
      }
    }
  }
  return end;
}

export interface Deletion extends ChangedText {
  /** Where the removed lines began in the text they were removed from. */
  start: number;
  removed: number;
  /** Lines left. */
  lineCount: number;
}

/** Removes a block (found through its anchor) and what goes with it; null when it cannot be found. */
export function deleteBlock(text: string, anchor: BlockAnchor, mode: DeleteMode): Deletion | null {
  const lines = text.split("\n");
  const start = locateAnchor(lines, anchor);
  if (start === -1) return null;
  const end = Math.min(deletionEnd(lines, start, start + anchor.lines.length - 1, mode), lines.length);
  const { text: next, change } = spliceLines(lines, start, end - start, []);
  return { text: next, change, start, removed: end - start, lineCount: lines.length - (end - start) };
}

/** Stands after the HTML before the caret, so that the blanks the caret follows are not trimmed away. */
const CARET_MARK = "\u0001";

/**
 * Where Enter with the caret after `headHtml` (the HTML of a paragraph from its start to the
 * caret) cuts `line`, which the paragraph shows as `shownHtml`: the offset in the line, or null
 * when the caret is at the end of what it shows (or inside a stretch the page rewords), where
 * Enter opens an empty line below instead.
 */
export function splitOffset(line: string, shownHtml: string, headHtml: string): number | null {
  const shown = htmlToOrgAsShown(shownHtml);
  const head = htmlToOrgAsShown(headHtml + CARET_MARK);
  return placeInLine(line, shown, head.length - CARET_MARK.length);
}

/** Pasted text as one block's text: line breaks and tabs become blanks. */
export function pastedPlainText(text: string): string {
  return text.replace(/\r\n?|[\n\u2028\u2029\t]/g, " ");
}

/**
 * The Org link line of an image chosen from the disk, relative to the book when it lies inside
 * it; null for a path that a link cannot hold (a bracket would end the link early, a line
 * break would cut it in two).
 */
export function imageLinkLine(path: string, bookPath: string | null): string | null {
  if (/[[\]\r\n]/.test(path)) return null;
  const inside = bookPath !== null && bookPath !== "" && path.startsWith(bookPath + "/");
  return `[[${inside ? path.slice(bookPath.length + 1) : path}]]`;
}

/**
 * A one-line block whose line changed since the author began typing in it, and stands nowhere
 * as it was (words typed in the source editor, another program's edit): the line is followed
 * from the text the block was drawn from into the text now, past lines added or removed around
 * it, and the author's change of the line as the block showed it is applied on that line as
 * it is now, when the two changed different characters of it (two insertions at one place keep
 * both, the line's own first). Otherwise (the line gone, or become several) nothing is guessed.
 */
function landOnChangedLine(
  text: string,
  lines: string[],
  block: PreviewBlock,
  html: string,
  anchor: BlockAnchor,
  shownHtml: string | undefined,
  typed: string,
): BlockCommit {
  if (anchor.lines.length !== 1) return { kind: "lost" };
  const at = followLine(anchor.within.split("\n"), lines, anchor.lineStart);
  if (at === -1) return { kind: "lost" };
  const shown = anchor.lines[0];
  const merged = mergeLineEdits(shown, editedLine(shown, block, html, shownHtml, typed), lines[at]);
  if (merged === null) return { kind: "lost" };
  if (merged === lines[at]) return { kind: "unchanged", anchor: { lineStart: at, lines: [merged], within: text } };
  const { text: next, change } = spliceLines(lines, at, 1, [merged]);
  return { kind: "changed", text: next, change, anchor: { lineStart: at, lines: [merged], within: next } };
}

/**
 * Where line `at` of `before` stands in `after`, a newer text: moved with the lines around it,
 * or, where one change put several lines in its place (another program added lines beside it
 * and changed it too), the one of them that keeps most of it, when it keeps at least half and
 * no other keeps as much. -1 when the line is gone or cannot be told.
 */
export function followLine(before: readonly string[], after: readonly string[], at: number): number {
  const stretch = followStretch(diffLines(before, after), at, 1);
  if (stretch.length <= 1) return stretch.length === 1 ? stretch.at : -1;
  const line = before[at];
  if (line.trim() === "") return -1;
  let best = -1;
  let bestKept = 0;
  let tied = false;
  for (let k = stretch.at; k < stretch.at + stretch.length; k++) {
    const kept = keptOf(line, after[k]);
    if (kept > bestKept) [best, bestKept, tied] = [k, kept, false];
    else if (kept === bestKept) tied = true;
  }
  return !tied && bestKept * 2 >= line.length ? best : -1;
}

/** How many characters of `base` a line made from it keeps around the one stretch that changed. */
function keptOf(base: string, line: string): number {
  const change = replacementIn(base, line);
  return change ? base.length - (change.to - change.from) : base.length;
}

/** The characters of `base` that `changed` replaced, as one replacement. */
function replacementIn(base: string, changed: string): { from: number; to: number; insert: string } | null {
  if (base === changed) return null;
  const limit = Math.min(base.length, changed.length);
  let head = 0;
  while (head < limit && base[head] === changed[head]) head++;
  let tail = 0;
  while (tail < limit - head && base[base.length - 1 - tail] === changed[changed.length - 1 - tail]) tail++;
  return { from: head, to: base.length - tail, insert: changed.slice(head, changed.length - tail) };
}

const WORD_CHARACTER = /[\p{L}\p{N}]/u;

/** Whether `insert`, put at `at` in `text`, runs on from a word there. */
function continuesWord(text: string, at: number, insert: string): boolean {
  return at > 0 && WORD_CHARACTER.test(text[at - 1]) && WORD_CHARACTER.test(insert[0] ?? "");
}

/**
 * Both edits of one line, `mine` and `theirs`, made from `base`; null when they touch the same
 * characters, or when `theirs` no longer is recognisably that line.
 */
export function mergeLineEdits(base: string, mine: string, theirs: string): string | null {
  const own = replacementIn(base, mine);
  const other = replacementIn(base, theirs);
  if (!own) return theirs;
  if (!other) return mine;
  // The line must still be recognisably the one the author typed in: most of it kept. A blank
  // line, or one rewritten, may be any line now.
  if (base.trim() === "" || keptOf(base, theirs) * 2 < base.length) return null;
  const splice = (first: typeof own, second: typeof own) =>
    base.slice(0, first.from) + first.insert + base.slice(first.to, second.from) + second.insert + base.slice(second.to);
  // Both added text at one place: the other program's first, as for lines, unless the author's
  // goes on with the word the caret stood after (typing on while another program appended to
  // the line), which it must not be cut from.
  if (own.from === own.to && other.from === other.to && own.from === other.from && !continuesWord(base, own.from, own.insert)) {
    return splice(other, { ...own, from: other.to, to: other.to });
  }
  if (own.to <= other.from) return splice(own, other);
  if (other.to <= own.from) return splice(other, own);
  return null;
}
