// What the chapter tree shows and does, without the page: its rows, where a dragged row lands,
// the moves, the badges of the link pickers and the link toggles. Every action takes the text
// of the moment and finds its headings again in it, so that a tree drawn from an outline a
// keystroke older never moves or links the wrong heading.

import { LineIndex } from "../book/org/lines";
import { moveSection, relocateSection, sectionsOf, type Section } from "../book/org/outline";
import {
  ensurePlotIds,
  linkChapterToPlots,
  movePlot,
  parsePlotArcs,
  readChapterPlotLinks,
  type PlotMovePosition,
} from "../book/org/plots";
import { locateRow } from "./plotRows";

export type SectionDropMode = PlotMovePosition;

/** What a row needs to be found again in a newer text. */
export type HeadingRef = Pick<Section, "lineStart" | "level" | "rawTitle">;

const PLOTS_TITLE = /^intrigues?$/i;

/**
 * The lowest level of the plots file: 2 under a level-1 heading "Intrigue(s)", else 1. Read
 * from the outline rather than the text, so that typing never rescans the whole file.
 */
export function plotBaseLevelOf(flat: readonly Section[]): number {
  return flat.some((section) => section.level === 1 && PLOTS_TITLE.test(section.title.trim())) ? 2 : 1;
}

/** The rows of the tree: sections from the lowest shown level down, in document order. */
export function treeRows(flat: readonly Section[], isPlotsFile: boolean): Section[] {
  const lowest = isPlotsFile ? plotBaseLevelOf(flat) : 2;
  return flat.filter(
    (section) => section.level >= lowest && !(section.level === 1 && PLOTS_TITLE.test(section.title.trim())),
  );
}

export function activeRowId(rows: readonly Section[], cursorLine: number): string | null {
  const row = rows.find((section) => section.lineStart <= cursorLine && cursorLine <= section.lineEnd);
  return row ? row.id : null;
}

export interface Box {
  left: number;
  top: number;
  height: number;
}

/** Nesting distance: a dragged plot this far right of the row under it goes inside that row. */
export const NEST_OFFSET = 32;

export function dropModeOf(dragged: Box | null | undefined, target: Box | null | undefined): SectionDropMode | null {
  if (!dragged || !target) return null;
  if (dragged.left - target.left > NEST_OFFSET) return "inside";
  return dragged.top + dragged.height / 2 < target.top + target.height / 2 ? "before" : "after";
}

export type TreeMove = { text: string; movedLineStart: number } | "refused" | null;

/**
 * Moves the dragged row onto the target. In the plots file the move may change levels and is
 * "refused" when the nesting depth forbids it; elsewhere levels are kept. Null: nothing to do
 * (the same row, or a row the text no longer holds).
 */
export function moveTreeRow(
  text: string,
  tree: readonly Section[],
  dragged: Section,
  target: Section,
  plots: { mode: SectionDropMode; maxDepth: number } | null,
): TreeMove {
  if (dragged.id === target.id) return null;
  if (!plots) return moveSection(text, dragged.id, target.id, tree);
  // The rows come from the last settled outline: find both headings in the text of the moment
  // and move those, by the ids of this text.
  const flat = sectionsOf(LineIndex.of(text));
  const source = relocateSection(flat, dragged);
  const destination = relocateSection(flat, target);
  if (source < 0 || destination < 0 || source === destination) return null;
  return movePlot(text, flat[source].id, flat[destination].id, plots.mode, plots.maxDepth) ?? "refused";
}

/** The first two badge texts (longer than 14 characters cut to 12 and "…"), and how many more. */
export function badges(texts: readonly string[]): { shown: string[]; more: number; title: string } {
  return {
    shown: texts.slice(0, 2).map((text) => (text.length > 14 ? `${text.slice(0, 12)}…` : text)),
    more: Math.max(0, texts.length - 2),
    title: texts.join(", "),
  };
}

export interface LinkEdit {
  livre: string;
  intrigues: string;
  /** The plots text changed (ids were given) and must be written too. */
  intriguesChanged: boolean;
}

function toggled(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id];
}

function linkEdit(livre: string, intrigues: string, chapterLine: number, plotIndex: number): LinkEdit | null {
  const ensured = ensurePlotIds(intrigues);
  const plot = parsePlotArcs(ensured.text)[plotIndex];
  if (!plot || plot.id === "") return null;
  const ids = toggled(readChapterPlotLinks(livre, chapterLine).ids, plot.id);
  const linked = linkChapterToPlots(livre, ensured.text, chapterLine, ids);
  return { livre: linked.livre, intrigues: linked.intrigues, intriguesChanged: ensured.changed || linked.changedIntrigueFile };
}

/**
 * A chapter's picker: links the chapter to the plot at `plotIndex` of the plots text, or
 * unlinks it. Null when the chapter heading is gone from the manuscript or the plot has no id.
 */
export function toggleChapterLink(livre: string, intrigues: string, chapter: HeadingRef, plotIndex: number): LinkEdit | null {
  const line = locateRow(livre, chapter);
  return line < 0 ? null : linkEdit(livre, intrigues, line, plotIndex);
}

/** A plot's picker: links the chapter to the plot heading `plot`, or unlinks it. */
export function togglePlotChapter(livre: string, intrigues: string, plot: HeadingRef, chapter: HeadingRef): LinkEdit | null {
  const plotLine = locateRow(intrigues, plot);
  const chapterLine = locateRow(livre, chapter);
  if (plotLine < 0 || chapterLine < 0) return null;
  const plotIndex = parsePlotArcs(intrigues).findIndex((arc) => arc.lineStart === plotLine);
  return plotIndex < 0 ? null : linkEdit(livre, intrigues, chapterLine, plotIndex);
}
