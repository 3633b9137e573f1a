// Plot arcs of intrigues.org and the links from the manuscript's chapters to them.

import { isHeadingLine, joinWithFinalNewline, LineIndex, splitKeepingFinalNewline } from "./lines";
import { moveLineBlock, sectionsOf, subtreeRange, type Section } from "./outline";
import { readSectionProperties, sectionPropertiesAt, setSectionProperties } from "./properties";
import { extractTags, stripTags } from "./tags";

export interface PlotArc {
  /** The plot's `ID` property, or "" when it has none. */
  id: string;
  name: string;
  lineStart: number;
  lineEnd: number;
  /** The plot's steps on the timeline. */
  start: number;
  end: number;
}

/** A plot arc as the book context lists it. */
export type ListedPlotArc = Omit<PlotArc, "lineEnd">;

export type PlotMovePosition = "before" | "after" | "inside";

/** Chapter properties linking a chapter of the manuscript to plots. */
export const INTRIGUES_PROPERTY = "INTRIGUES";
export const INTRIGUES_TITRES_PROPERTY = "INTRIGUES_TITRES";
/** A plot's step range as the timeline stores it. */
export const STEPS_PROPERTY = "ETAPES";

const PLOTS_HEADING = /^\*[ \t]+intrigues?(?:[ \t]+:.*)?\s*$/i;

/** 2 when the plots sit under a level-1 heading "Intrigue(s)", else 1. */
export function plotBaseLevel(text: string): number {
  const index = LineIndex.of(text);
  return baseLevelOf(index);
}

function baseLevelOf(index: LineIndex): number {
  for (const line of index.linesBeginningWith("*")) {
    if (PLOTS_HEADING.test(index.line(line))) return 2;
  }
  return 1;
}

/** The first tag written as a step range such as "1-3". */
export function stepRangeFromTags(tags: readonly string[]): { start: number; end: number } | null {
  for (const tag of tags) {
    const match = /^(\d+)-(\d+)$/.exec(tag);
    if (match) return { start: parseInt(match[1], 10), end: parseInt(match[2], 10) };
  }
  return null;
}

/** The first step range written in a title, such as "4 – 6". */
export function stepRangeFromTitle(title: string): { start: number; end: number } | null {
  // Only whole runs of digits start a range: a long run of digits costs one pass.
  const match = /(?<!\d)(\d+)\s*[-\u2013\u2014]\s*(\d+)/.exec(title);
  return match ? { start: parseInt(match[1], 10), end: parseInt(match[2], 10) } : null;
}

/** The range a plot's `ETAPES` property holds ("3-5"), smaller step first. */
function storedStepRange(value: string | undefined): { start: number; end: number } | null {
  const range = value ? stepRangeFromTitle(value) : null;
  return range && { start: Math.min(range.start, range.end), end: Math.max(range.start, range.end) };
}

function plotSections(flat: readonly Section[], baseLevel: number): Section[] {
  return flat.filter((section) => section.level >= baseLevel && section.title.toLowerCase() !== "intrigues");
}

function plotArcsOf(index: LineIndex): PlotArc[] {
  const sections = plotSections(sectionsOf(index), baseLevelOf(index));
  let unranged = 0;
  return sections.map((section) => {
    const properties = sectionPropertiesAt(index, section.lineStart);
    // The range the timeline wrote comes first: it takes the range out of the title when it
    // stores it, so reading the title first would lose every moved bar.
    const range =
      storedStepRange(properties[STEPS_PROPERTY]) ??
      stepRangeFromTags(extractTags(section.rawTitle)) ??
      stepRangeFromTitle(section.title);
    const { start, end } = range ?? { start: unranged, end: unranged + 1 };
    if (!range) unranged++;
    return {
      id: (properties.ID ?? "").trim(),
      name: section.title,
      lineStart: section.lineStart,
      lineEnd: section.lineEnd,
      start,
      end,
    };
  });
}

export function parsePlotArcs(text: string): PlotArc[] {
  return plotArcsOf(LineIndex.of(text));
}

export function listPlotArcs(text: string): ListedPlotArc[] {
  return parsePlotArcs(text).map(({ lineEnd: _lineEnd, ...plot }) => plot);
}

function newPlotId(): string {
  return globalThis.crypto.randomUUID();
}

/** Gives every plot without an `ID` property a new random one. */
export function ensurePlotIds(text: string): { text: string; changed: boolean } {
  const index = LineIndex.of(text);
  const missing = plotArcsOf(index).filter((plot) => plot.id === "");
  if (missing.length === 0) return { text, changed: false };
  // Each plot's drawer lies between its heading and the next heading line: rewrite those lines
  // only, in one pass over the text.
  const lines = text.split("\n");
  const result: string[] = [];
  let copied = 0;
  for (const plot of missing) {
    const end = index.nextHeadingLine(plot.lineStart);
    for (let i = copied; i < plot.lineStart; i++) result.push(lines[i]);
    for (const line of setSectionProperties(lines.slice(plot.lineStart, end), 0, { ID: newPlotId() })) result.push(line);
    copied = end;
  }
  for (let i = copied; i < lines.length; i++) result.push(lines[i]);
  return { text: result.join("\n"), changed: true };
}

function shiftHeading(line: string, shift: number): string {
  if (shift === 0 || !isHeadingLine(line)) return line;
  let stars = 0;
  while (line.charCodeAt(stars) === 42) stars++;
  return "*".repeat(Math.max(1, stars + shift)) + line.slice(stars);
}

/**
 * Moves a plot with its sub-plots before, after or inside another, changing heading levels
 * to the target's. Refused (null) when the result would leave the plots' levels or go deeper
 * than `maxDepth` levels below the base level.
 */
export function movePlot(
  text: string,
  sourceId: string,
  targetId: string,
  position: PlotMovePosition,
  maxDepth: number,
): { text: string; movedLineStart: number } | null {
  if (sourceId === targetId) return null;
  const index = LineIndex.of(text);
  const flat = sectionsOf(index);
  const sourceIndex = flat.findIndex((section) => section.id === sourceId);
  const targetIndex = flat.findIndex((section) => section.id === targetId);
  if (sourceIndex < 0 || targetIndex < 0) return null;
  const { lines, finalNewline } = splitKeepingFinalNewline(text);
  const source = subtreeRange(flat, sourceIndex, lines.length);
  const target = subtreeRange(flat, targetIndex, lines.length);
  if (target.start >= source.start && target.start < source.end) return null;

  const baseLevel = baseLevelOf(index);
  const targetLevel = flat[targetIndex].level;
  const newLevel = position === "inside" ? targetLevel + 1 : targetLevel;
  const shift = newLevel - flat[sourceIndex].level;
  if (newLevel < baseLevel) return null;
  let deepest = 0;
  for (const section of flat) {
    if (section.lineStart >= source.start && section.lineStart < source.end) deepest = Math.max(deepest, section.level);
  }
  if (deepest + shift - baseLevel > maxDepth) return null;

  const insertAt = position === "before" ? target.start : target.end;
  const result = moveLineBlock(lines, source, insertAt, (moved) => moved.map((line) => shiftHeading(line, shift)));
  return { text: joinWithFinalNewline(result.lines, finalNewline), movedLineStart: result.movedLineStart };
}

function splitTrimmed(value: string | undefined, separators: RegExp): string[] {
  if (!value) return [];
  return value
    .split(separators)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** The plots a chapter is linked to, as written in its drawer. */
export function readChapterPlotLinks(livre: string, chapterLine: number): { ids: string[]; titles: string[] } {
  const properties = readSectionProperties(livre, chapterLine);
  return {
    ids: splitTrimmed(properties[INTRIGUES_PROPERTY], /[,;]/),
    titles: splitTrimmed(properties[INTRIGUES_TITRES_PROPERTY], /;/),
  };
}

/** Links a chapter to the plots (ids and names); no plot removes the link. */
export function writeChapterPlotLinks(
  livre: string,
  chapterLine: number,
  plots: readonly Pick<PlotArc, "id" | "name">[],
): string {
  const lines = livre.split("\n");
  if (!isHeadingLine(lines[chapterLine] ?? "")) return livre;
  const updates =
    plots.length === 0
      ? { [INTRIGUES_PROPERTY]: null, [INTRIGUES_TITRES_PROPERTY]: null }
      : {
          [INTRIGUES_PROPERTY]: plots.map((plot) => plot.id).join(", "),
          [INTRIGUES_TITRES_PROPERTY]: plots.map((plot) => stripTags(plot.name)).join("; "),
        };
  return setSectionProperties(lines, chapterLine, updates).join("\n");
}

/**
 * Links a chapter to the selected plots (in the order of the plots file), giving plots their
 * ids first; `changedIntrigueFile` tells the caller to write the plots text too.
 */
export function linkChapterToPlots(
  livre: string,
  intrigues: string,
  chapterLine: number,
  selectedIds: readonly string[],
): { livre: string; intrigues: string; changedIntrigueFile: boolean } {
  if (!isHeadingLine(livre.split("\n")[chapterLine] ?? "")) return { livre, intrigues, changedIntrigueFile: false };
  const ensured = ensurePlotIds(intrigues);
  const wanted = new Set(selectedIds);
  const plots = parsePlotArcs(ensured.text).filter((plot) => wanted.has(plot.id));
  return {
    livre: writeChapterPlotLinks(livre, chapterLine, plots),
    intrigues: ensured.text,
    changedIntrigueFile: ensured.changed,
  };
}
