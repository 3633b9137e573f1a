// Glossary entries of glossaire.org: every section of level 2 or deeper, its body the definition.

import { firstAtOrAfter, isDrawerEnd, isDrawerStart, isHeadingLine, joinWithFinalNewline, LineIndex, singleLine, splitKeepingFinalNewline } from "./lines";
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

export function appendGlossaryEntry(text: string, term: string, definition: string): string {
  const base = text.trimEnd();
  const entry = [`** ${singleLine(term)}`, ...definitionLines(definition)].join("\n") + "\n";
  return base === "" ? entry : `${base}\n${entry}`;
}

/**
 * Replaces the definition of the entry whose term matches (ignoring case), keeping its heading
 * and its drawer; appends a new entry when there is none.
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

  const { lines, finalNewline } = splitKeepingFinalNewline(text);
  const heading = current.lineStart;
  let end = heading + 1;
  while (end < lines.length && !isHeadingLine(lines[end])) end++;
  const drawer = findDrawerRange(lines, heading);
  const kept = drawer ? lines.slice(drawer.start, drawer.end + 1) : [];
  lines.splice(heading + 1, end - heading - 1, ...kept, ...definitionLines(definition));
  return joinWithFinalNewline(lines, finalNewline);
}
