// The plots of intrigues.org as the timeline and the chapter-by-plot matrix read them: one row
// per heading, with its step range and its links to other plots, and the whole-text edits that
// write ranges and links back as heading properties.

import { extractTags } from "../book/org/tags";
import { readSectionProperties, setSectionProperties } from "../book/org/properties";
import { isHeadingLine } from "../book/org/lines";
import { STEPS_PROPERTY } from "../book/org/plots";

export interface StepRange {
  start: number;
  end: number;
}

export type RangeSource = "props" | "tag" | "title";

export interface PlotRow {
  /** "l" and the heading's line: stable while the text above it does not change. */
  key: string;
  /** The heading's `ID` property, or "". */
  id: string;
  name: string;
  /** The heading text after the stars, trimmed. */
  rawTitle: string;
  level: number;
  lineStart: number;
  start: number | null;
  end: number | null;
  rangeSource: RangeSource | null;
  /** Ids of the plots this one leads to (`LIENS`). */
  links: string[];
  parentKey: string | null;
}

export interface EffectiveRange extends StepRange {
  /** Taken from an enclosing plot rather than the row's own. */
  inherited: boolean;
}

export { STEPS_PROPERTY };
export const LINKS_PROPERTY = "LIENS";
export const ID_PROPERTY = "ID";

const HEADING = /^(\*+)\s+([^]*)$/;
const BLOCK_BEGIN = /^#\+BEGIN_/i;
const BLOCK_END = /^#\+END_/i;
// A whole tag run, in either form: ":a:", ":a:b:c:".
const TAG_RUN = /(?::[^:\s]+)+:/g;
// Only whole runs of digits start a range, so that a long number costs one pass.
const RANGE = /(?<!\d)(\d+)\s*[-\u2013\u2014]\s*(\d+)/;
const RANGE_TAG = /^\d+-\d+$/;

/** A number read from the text, kept finite whatever its length. */
function readStep(digits: string): number {
  const value = Number.parseInt(digits, 10);
  return Number.isSafeInteger(value) ? value : Number.MAX_SAFE_INTEGER;
}

/** The first range written as digits, a hyphen or dash, digits ("3-5", "4 – 6"), smaller first. */
export function parseStepRange(text: string): StepRange | null {
  const match = RANGE.exec(text);
  if (!match) return null;
  const a = readStep(match[1]);
  const b = readStep(match[2]);
  return { start: Math.min(a, b), end: Math.max(a, b) };
}

function withoutTags(title: string): string {
  return title.replace(TAG_RUN, " ");
}

/** The plot's name: the title without its tags and its first step range. */
export function plotDisplayName(title: string): string {
  return withoutTags(title).replace(RANGE, " ").replace(/\s+/g, " ").trim();
}

function rangeTagOf(title: string): StepRange | null {
  const tag = extractTags(title).find((word) => RANGE_TAG.test(word));
  return tag ? parseStepRange(tag) : null;
}

function splitLinks(value: string | undefined): string[] {
  return (value ?? "").split(/\s+/).filter((id) => id !== "");
}

/** A heading's own range and where it was written: its `ETAPES` value, else a range tag, else its title. */
function ownRange(rawTitle: string, stored: string | undefined): { range: StepRange | null; source: RangeSource | null } {
  const fromProperty = stored ? parseStepRange(stored) : null;
  if (fromProperty) return { range: fromProperty, source: "props" };
  const tagged = rangeTagOf(rawTitle);
  if (tagged) return { range: tagged, source: "tag" };
  const titled = parseStepRange(withoutTags(rawTitle));
  return titled ? { range: titled, source: "title" } : { range: null, source: null };
}

/** One row per heading of the plots text, in document order. */
export function parsePlotRows(text: string): PlotRow[] {
  const lines = text.split("\n");
  const rows: PlotRow[] = [];
  const stack: PlotRow[] = [];
  let inBlock = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (inBlock) {
      if (BLOCK_END.test(line)) inBlock = false;
      continue;
    }
    if (BLOCK_BEGIN.test(line)) {
      inBlock = true;
      continue;
    }
    if (line.charCodeAt(0) !== 42 || !isHeadingLine(line)) continue;
    const match = HEADING.exec(line);
    if (!match) continue;
    const level = match[1].length;
    const rawTitle = match[2].trim();
    const displayName = plotDisplayName(rawTitle);
    while (stack.length > 0 && stack[stack.length - 1].level >= level) stack.pop();
    const lower = displayName.toLowerCase();
    if (level === 1 && (lower === "intrigue" || lower === "intrigues")) continue;

    const properties = readSectionProperties(text, i);
    const { range, source: rangeSource } = ownRange(rawTitle, properties[STEPS_PROPERTY]);

    const row: PlotRow = {
      key: `l${i}`,
      id: (properties[ID_PROPERTY] ?? "").trim(),
      name: displayName === "" ? "—" : displayName,
      rawTitle,
      level,
      lineStart: i,
      start: range ? range.start : null,
      end: range ? range.end : null,
      rangeSource,
      links: splitLinks(properties[LINKS_PROPERTY]),
      parentKey: stack.length > 0 ? stack[stack.length - 1].key : null,
    };
    rows.push(row);
    stack.push(row);
  }
  return rows;
}

export function rowsByKey(rows: readonly PlotRow[]): Map<string, PlotRow> {
  return new Map(rows.map((row) => [row.key, row]));
}

/** The row's own range, else the nearest enclosing plot's; null when none has one. */
export function effectiveRange(row: PlotRow, byKey: ReadonlyMap<string, PlotRow>): EffectiveRange | null {
  if (row.start !== null && row.end !== null) return { start: row.start, end: row.end, inherited: false };
  const seen = new Set<string>();
  for (let key = row.parentKey; key !== null && !seen.has(key); ) {
    seen.add(key);
    const parent = byKey.get(key);
    if (!parent) break;
    if (parent.start !== null && parent.end !== null) return { start: parent.start, end: parent.end, inherited: true };
    key = parent.parentKey;
  }
  return null;
}

export const PLOT_PALETTE = ["#6366f1", "#ec4899", "#10b981", "#f59e0b", "#0ea5e9", "#8b5cf6", "#ef4444", "#14b8a6"];

/** Each top plot takes the next palette colour; sub-plots take their parent's. */
export function plotColours(rows: readonly PlotRow[]): Map<string, string> {
  const colours = new Map<string, string>();
  let next = 0;
  for (const row of rows) {
    const inherited = row.parentKey !== null ? colours.get(row.parentKey) : undefined;
    if (inherited) colours.set(row.key, inherited);
    else colours.set(row.key, PLOT_PALETTE[next++ % PLOT_PALETTE.length]);
  }
  return colours;
}

// --- finding a heading again in the latest text ------------------------------------------------

/**
 * The line equal to `lineText` nearest to `near` (near, near + 1, near - 1, ...); `near` itself
 * when no line is equal.
 */
export function findLineNear(text: string, lineText: string, near: number): number {
  const lines = text.split("\n");
  const found = nearestLine(lines, near, (line) => line === lineText);
  return found === -1 ? near : found;
}

function nearestLine(lines: readonly string[], near: number, accept: (line: string) => boolean): number {
  const from = Math.min(Math.max(near, 0), Math.max(lines.length - 1, 0));
  for (let d = 0; from - d >= 0 || from + d < lines.length; d++) {
    if (from + d < lines.length && accept(lines[from + d])) return from + d;
    if (d > 0 && from - d >= 0 && accept(lines[from - d])) return from - d;
  }
  return -1;
}

/**
 * The line of the row's heading in `text`, which may be newer than the text the row was read
 * from: the heading of the same level and title nearest to the row's line; -1 when the text no
 * longer holds it. Edits never land on a heading that merely took the old line's place.
 */
export function locateRow(text: string, row: Pick<PlotRow, "lineStart" | "level" | "rawTitle">): number {
  const lines = text.split("\n");
  return nearestLine(lines, row.lineStart, (line) => {
    if (!isHeadingLine(line)) return false;
    const match = HEADING.exec(line);
    return !!match && match[1].length === row.level && match[2].trim() === row.rawTitle;
  });
}

// --- edits ---------------------------------------------------------------------------------------

function tagRunSpans(line: string): [number, number][] {
  const spans: [number, number][] = [];
  TAG_RUN.lastIndex = 0;
  for (let match = TAG_RUN.exec(line); match !== null; match = TAG_RUN.exec(line)) {
    spans.push([match.index, match.index + match[0].length]);
  }
  return spans;
}

/** The line without its first range tag (keeping the other words of its run), or null. */
function withoutRangeTag(line: string): string | null {
  const group = /:([^:\s]+)(?=:)/g;
  for (let match = group.exec(line); match !== null; match = group.exec(line)) {
    if (!RANGE_TAG.test(match[1])) continue;
    const open = match.index;
    const close = open + 1 + match[1].length;
    // In a shared-colon run the colons are shared with the neighbouring words: only a word
    // standing alone between its own two colons takes its closing colon along.
    const wordBefore = open > 0 && line[open - 1] !== ":" && !/\s/.test(line[open - 1]);
    const wordAfter = close + 1 < line.length && line[close + 1] !== ":" && !/\s/.test(line[close + 1]);
    const cutEnd = wordBefore || wordAfter ? close : close + 1;
    return line.slice(0, open) + line.slice(cutEnd);
  }
  return null;
}

/** The line without its first range outside the tags, or null. */
function withoutTitleRange(line: string): string | null {
  const spans = tagRunSpans(line);
  const global = new RegExp(RANGE.source, "g");
  for (let match = global.exec(line); match !== null; match = global.exec(line)) {
    const at = match.index;
    if (spans.some(([from, to]) => at >= from && at < to)) continue;
    return line.slice(0, at) + line.slice(at + match[0].length);
  }
  return null;
}

/** A heading line without the range written in it (a range tag first, else one in the title). */
export function stripStepRange(line: string): string {
  const stripped = withoutRangeTag(line) ?? withoutTitleRange(line);
  if (stripped === null) return line;
  return stripped.replace(/\s{2,}/g, " ").trimEnd();
}

/**
 * Gives the row its own range `ETAPES` = "s-e". The heading line loses the range only when the
 * plot's steps were read from it (a range tag, or a range in the title): then it would
 * contradict the stored one. A number range that is merely part of the title ("La guerre de
 * 1914-1918" with its steps stored apart) is the author's text and stays.
 */
export function setPlotSteps(text: string, row: PlotRow, a: number, b: number): string {
  const line = locateRow(text, row);
  if (line === -1) return text;
  const s = Math.max(0, Math.round(Math.min(a, b)));
  const e = Math.max(s, Math.round(Math.max(a, b)));
  const lines = text.split("\n");
  // Where the steps come from is read again in this text: the row may be older than it.
  const { source } = ownRange(row.rawTitle, readSectionProperties(text, line)[STEPS_PROPERTY]);
  if (source === "tag" || source === "title") lines[line] = stripStepRange(lines[line]);
  return setSectionProperties(lines, line, { [STEPS_PROPERTY]: `${s}-${e}` }).join("\n");
}

/** The heading's `ID`, creating a random one when it has none. */
export function ensurePlotIdAt(text: string, line: number): { text: string; id: string } {
  const lines = text.split("\n");
  if (line < 0 || line >= lines.length || !isHeadingLine(lines[line])) return { text, id: "" };
  const existing = (readSectionProperties(text, line)[ID_PROPERTY] ?? "").trim();
  if (existing !== "") return { text, id: existing };
  const id = globalThis.crypto.randomUUID();
  return { text: setSectionProperties(lines, line, { [ID_PROPERTY]: id }).join("\n"), id };
}

/** Adds a link from the source plot to the target plot, giving both an id when needed. */
export function addPlotLink(text: string, source: PlotRow, target: PlotRow): string {
  if (source.key === target.key) return text;
  const targetLine = locateRow(text, target);
  let sourceLine = locateRow(text, source);
  if (targetLine === -1 || sourceLine === -1 || targetLine === sourceLine) return text;
  const sourceText = text.split("\n")[sourceLine];
  const withTarget = ensurePlotIdAt(text, targetLine);
  if (withTarget.id === "") return text;
  let next = withTarget.text;
  sourceLine = findLineNear(next, sourceText, sourceLine);
  next = ensurePlotIdAt(next, sourceLine).text;
  sourceLine = findLineNear(next, sourceText, sourceLine);
  const links = splitLinks(readSectionProperties(next, sourceLine)[LINKS_PROPERTY]);
  if (links.includes(withTarget.id)) return next;
  return setSectionProperties(next.split("\n"), sourceLine, { [LINKS_PROPERTY]: [...links, withTarget.id].join(" ") }).join("\n");
}

/** Removes the link to `id` from the row; an emptied `LIENS` goes away. */
export function removePlotLink(text: string, row: PlotRow, id: string): string {
  const line = locateRow(text, row);
  if (line === -1) return text;
  const links = splitLinks(readSectionProperties(text, line)[LINKS_PROPERTY]);
  if (!links.includes(id)) return text;
  const kept = links.filter((link) => link !== id);
  return setSectionProperties(text.split("\n"), line, { [LINKS_PROPERTY]: kept.length > 0 ? kept.join(" ") : null }).join("\n");
}
