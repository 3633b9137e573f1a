// Glossary entries of glossaire.org: every section of level 2 or deeper, its body the definition.

import { firstAtOrAfter, isDrawerEnd, isDrawerStart, isHeadingLine, LineIndex, singleLine, spliceLines, splitKeepingFinalNewline, type LineSplice } from "./lines";
import { sectionsOf } from "./outline";
import { findDrawerRange } from "./properties";

export interface GlossaryEntry {
  term: string;
  definition: string;
  lineStart: number;
}

const INDENT = "   ";

/** Lines [first, last] of a section body without its drawer, so the drawer never shows as text. */
function bodyWithoutDrawer(index: LineIndex, first: number, last: number): string {
  const colonLines = index.linesLedBy(":");
  for (let k = firstAtOrAfter(colonLines, first); k < colonLines.length && colonLines[k] <= last; k++) {
    const i = colonLines[k];
    if (!isDrawerStart(index.line(i))) continue;
    for (let e = k + 1; e < colonLines.length && colonLines[e] <= last; e++) {
      const j = colonLines[e];
      if (!isDrawerEnd(index.line(j))) continue;
      const before = index.joined(first, i - 1);
      const after = index.joined(j + 1, last);
      return before === "" ? after : after === "" ? before : `${before}\n${after}`;
    }
    break;
  }
  return index.joined(first, last);
}

export function parseGlossary(text: string): GlossaryEntry[] {
  const index = LineIndex.of(text);
  return sectionsOf(index)
    .filter((section) => section.level >= 2)
    .map((section) => ({
      term: section.title,
      definition: bodyWithoutDrawer(index, section.lineStart + 1, section.lineEnd).trim(),
      lineStart: section.lineStart,
    }));
}

/**
 * The definition's lines, the first indented by three blanks. A later line that would read as
 * a heading or a block line is indented too, so that a pasted definition cannot cut the
 * glossary into new entries or hide the entries after it.
 */
function definitionLines(definition: string): string[] {
  return definition
    .split(/\r?\n/)
    .map((line, k) => (k === 0 || isHeadingLine(line) || line.startsWith("#+") ? INDENT + line : line));
}

/** The line end a text uses: that of its first line. */
function lineEndOf(text: string): string {
  const at = text.indexOf("\n");
  return at > 0 && text.charCodeAt(at - 1) === 13 ? "\r\n" : "\n";
}

export function appendGlossaryEntry(text: string, term: string, definition: string): string {
  const base = text.trimEnd();
  const eol = lineEndOf(text);
  const entry = [`** ${singleLine(term)}`, ...definitionLines(definition)].join(eol) + eol;
  return base === "" ? entry : `${base}${eol}${entry}`;
}

/** A definition's lines as they read: the first without its indent, the last without trailing blanks. */
function asRead(lines: readonly string[]): string[] {
  return lines.map((line, k) => {
    let read = line.endsWith("\r") ? line.slice(0, -1) : line;
    if (k === 0) read = read.trimStart();
    if (k === lines.length - 1) read = read.trimEnd();
    return read;
  });
}

/**
 * The splices that turn the definition held by lines `body` (the entry's lines outside its
 * drawer) into `wanted`: the lines both share at the start and at the end keep their bytes, only
 * the lines between change.
 */
function definitionSplices(lines: readonly string[], body: readonly number[], insertAt: number, wanted: readonly string[]): LineSplice[] {
  let first = 0;
  while (first < body.length && lines[body[first]].trim() === "") first++;
  let last = body.length - 1;
  while (last >= first && lines[body[last]].trim() === "") last--;
  const held = body.slice(first, last + 1);
  if (held.length === 0) return wanted.length > 0 ? [{ start: insertAt, deleteCount: 0, lines: wanted }] : [];
  const before = asRead(held.map((i) => lines[i]));
  const after = asRead(wanted);
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let q = 0;
  while (q < before.length - p && q < after.length - p && before[before.length - 1 - q] === after[after.length - 1 - q]) q++;
  const removed = held.slice(p, held.length - q);
  const added = wanted.slice(p, wanted.length - q);
  if (removed.length === 0) {
    if (added.length === 0) return [];
    return [{ start: p > 0 ? held[p - 1] + 1 : held[0], deleteCount: 0, lines: added }];
  }
  // One splice per line: a drawer may sit between the definition's lines.
  return removed.map((line, k) => ({ start: line, deleteCount: 1, lines: k === 0 ? added : [] }));
}

/**
 * Replaces the definition of the entry whose term matches (ignoring case), changing only the
 * lines that differ: its heading, its drawer and the lines the new definition shares with the
 * old keep their bytes. Appends a new entry when there is none.
 */
export function upsertGlossaryEntry(
  text: string,
  term: string,
  definition: string,
  entries: readonly GlossaryEntry[],
): string {
  const wanted = term.toLowerCase();
  const known = entries.find((entry) => entry.term.toLowerCase() === wanted);
  if (!known) return appendGlossaryEntry(text, term, definition);
  // The entries may come from an earlier version of the text: find the entry in this one.
  let current: GlossaryEntry | null = null;
  for (const entry of parseGlossary(text)) {
    if (entry.term !== known.term) continue;
    if (!current || Math.abs(entry.lineStart - known.lineStart) < Math.abs(current.lineStart - known.lineStart)) current = entry;
  }
  if (!current) return appendGlossaryEntry(text, term, definition);

  const { lines } = splitKeepingFinalNewline(text);
  const heading = current.lineStart;
  let end = heading + 1;
  while (end < lines.length && !isHeadingLine(lines[end])) end++;
  const drawer = findDrawerRange(lines, heading);
  const body: number[] = [];
  for (let i = heading + 1; i < end; i++) if (!drawer || i < drawer.start || i > drawer.end) body.push(i);
  const trimmed = definition.trim();
  const newLines = trimmed === "" ? [] : definitionLines(trimmed);
  return spliceLines(text, definitionSplices(lines, body, drawer ? drawer.end + 1 : heading + 1, newLines));
}
