// The book's own settings file: word goals for the book and a writing period, and the layout
// of the editor's preview. Goals of single chapters live in the chapters' drawers.

import { isDrawerEnd, isDrawerStart, isHeadingLine, LineIndex, singleLine } from "./lines";
import { countWordRuns } from "./words";
import { relocateSection, sectionsOf, type Section } from "./outline";
import { parsePropertyLine, readPropertyDrawer, sectionPropertiesAt } from "./properties";

export const BOOK_META_FILE = "book_meta.org";

export const BOOK_META_TEMPLATE = [
  ":PROPERTIES:",
  ":ID:       book-meta",
  ":END:",
  "#+title: Métadonnées du livre",
  "",
  "* Objectifs généraux",
  ":PROPERTIES:",
  ":TOTAL_WORD_GOAL:",
  ":PERIOD_START:",
  ":PERIOD_END:",
  ":PERIOD_WORD_GOAL:",
  ":END:",
  "",
  "* Objectifs par partie",
  "",
].join("\n");

export interface BookGoals {
  totalWordGoal: number | null;
  periodStart: string | null;
  periodEnd: string | null;
  periodWordGoal: number | null;
  /** Section title -> word goal. */
  sectionGoals: Record<string, number>;
}

/** A decimal integer read from the start of the trimmed text; null unless above 0. */
export function parsePositiveInt(value: string | null | undefined): number | null {
  if (value === null || value === undefined) return null;
  const number = parseInt(value.trim(), 10);
  return Number.isFinite(number) && number > 0 ? number : null;
}

const GOALS_HEADING = /^\*\s+objectifs généraux/i;
const OBJECTIFS_TITLE = /^objectifs/i;
const TAG_WORD_GROUP = /:\w+:/g;

/** The text after a heading line's asterisks and blanks. */
function headingTitle(line: string): string {
  return line.replace(/^\*+\s+/, "");
}

export function readGoals(bookMeta: string, livre: string): BookGoals {
  const goals: BookGoals = {
    totalWordGoal: null,
    periodStart: null,
    periodEnd: null,
    periodWordGoal: null,
    sectionGoals: Object.create(null) as Record<string, number>,
  };
  const lines = bookMeta.split("\n");
  for (let i = 0; i < lines.length; i++) {
    if (!isDrawerStart(lines[i])) continue;
    const properties = readPropertyDrawer(lines, i);
    if ("TOTAL_WORD_GOAL" in properties) goals.totalWordGoal = parsePositiveInt(properties.TOTAL_WORD_GOAL);
    if ("PERIOD_WORD_GOAL" in properties) goals.periodWordGoal = parsePositiveInt(properties.PERIOD_WORD_GOAL);
    if (properties.PERIOD_START) goals.periodStart = properties.PERIOD_START;
    if (properties.PERIOD_END) goals.periodEnd = properties.PERIOD_END;
  }
  for (let i = 0; i < lines.length; i++) {
    if (!isHeadingLine(lines[i])) continue;
    const title = headingTitle(lines[i]);
    if (OBJECTIFS_TITLE.test(title)) continue;
    let end = i + 1;
    while (end < lines.length && !isHeadingLine(lines[end])) end++;
    for (let j = i + 1; j < end; j++) {
      if (!isDrawerStart(lines[j])) continue;
      const goal = parsePositiveInt(readPropertyDrawer(lines, j, end).WORD_GOAL);
      if (goal !== null) goals.sectionGoals[title.replace(TAG_WORD_GROUP, "").trim()] = goal;
      break;
    }
  }
  const index = LineIndex.of(livre);
  for (const section of sectionsOf(index)) {
    if (section.level < 2) continue;
    const goal = parsePositiveInt(sectionPropertiesAt(index, section.lineStart).WORD_GOAL);
    if (goal !== null) goals.sectionGoals[section.title] = goal;
  }
  return goals;
}

type GeneralGoals = Pick<BookGoals, "totalWordGoal" | "periodStart" | "periodEnd" | "periodWordGoal">;

/** The property each general goal is kept in. */
const GOAL_KEYS: Readonly<Record<keyof GeneralGoals, string>> = {
  totalWordGoal: "TOTAL_WORD_GOAL",
  periodStart: "PERIOD_START",
  periodEnd: "PERIOD_END",
  periodWordGoal: "PERIOD_WORD_GOAL",
};

function goalValue(value: number | string | null | undefined): string {
  return value === null || value === undefined ? "" : singleLine(String(value)).trim();
}

/** A goal's property line; an empty goal keeps its key alone, as the template writes it. */
function goalLine(key: string, value: string): string {
  return value === "" ? `:${key}:` : `:${key}: ${value}`;
}

/** The given goals' lines, in the drawer's order, leaving out the empty ones. */
function goalLines(goals: Partial<GeneralGoals>): string[] {
  return (Object.keys(GOAL_KEYS) as (keyof GeneralGoals)[])
    .filter((name) => name in goals && goalValue(goals[name]) !== "")
    .map((name) => goalLine(GOAL_KEYS[name], goalValue(goals[name])));
}

/** Text with an appended level-1 heading and its drawer, after one empty line. */
function appendHeadingBlock(text: string, block: readonly string[]): string {
  const base = text.trimEnd();
  return (base === "" ? "" : `${base}\n\n`) + block.join("\n") + "\n";
}

/**
 * Writes the goals the author changed (`goals` holds those alone) into the drawer under
 * "Objectifs généraux": only the lines of goals whose value differs change, every other line
 * keeps its bytes, so another program's edit of the drawer's other lines never meets this one.
 * A file that lacks the heading gets it appended, so that goals are never silently dropped.
 */
export function writeGoals(bookMeta: string, goals: Partial<GeneralGoals>): string {
  const lines = bookMeta.split("\n");
  const heading = lines.findIndex((line) => GOALS_HEADING.test(line.trim()));
  if (heading < 0) return appendHeadingBlock(bookMeta, ["* Objectifs généraux", ":PROPERTIES:", ...goalLines(goals), ":END:"]);
  let end = heading + 1;
  while (end < lines.length && !isHeadingLine(lines[end])) end++;
  for (let start = heading + 1; start < end; start++) {
    if (!isDrawerStart(lines[start])) continue;
    for (let close = start + 1; close < end; close++) {
      if (isDrawerEnd(lines[close])) return withGoalsInDrawer(lines, start, close, goals).join("\n");
    }
    break;
  }
  lines.splice(heading + 1, 0, ":PROPERTIES:", ...goalLines(goals), ":END:");
  return lines.join("\n");
}

/** The drawer [start, close] with the given goals set in place; new ones go before its end. */
function withGoalsInDrawer(lines: string[], start: number, close: number, goals: Partial<GeneralGoals>): string[] {
  const added: string[] = [];
  for (const name of Object.keys(GOAL_KEYS) as (keyof GeneralGoals)[]) {
    if (!(name in goals)) continue;
    const key = GOAL_KEYS[name];
    const value = goalValue(goals[name]);
    // The last line of the key is the one read.
    let at = -1;
    for (let i = start + 1; i < close; i++) if (parsePropertyLine(lines[i])?.key === key) at = i;
    if (at < 0) {
      if (value !== "") added.push(goalLine(key, value));
    } else if (parsePropertyLine(lines[at])!.value !== value) {
      lines[at] = goalLine(key, value);
    }
  }
  lines.splice(close, 0, ...added);
  return lines;
}

/**
 * Sets or removes a section's `WORD_GOAL` in the manuscript. The section may come from an
 * earlier parse: it is found again by its heading, and nothing changes when it is gone.
 */
export function setSectionWordGoal(
  livre: string,
  section: Pick<Section, "lineStart" | "rawTitle" | "level">,
  goal: number | null,
): string {
  const flat = sectionsOf(LineIndex.of(livre));
  const found = relocateSection(flat, section);
  if (found < 0) return livre;
  const headingLine = flat[found].lineStart;
  const lines = livre.split("\n");
  let end = headingLine + 1;
  while (end < lines.length && !isHeadingLine(lines[end])) end++;
  const goalLine = goal !== null && goal > 0 ? [`:WORD_GOAL: ${goal}`] : [];
  for (let start = headingLine + 1; start < end; start++) {
    if (!isDrawerStart(lines[start])) continue;
    for (let close = start + 1; close < end; close++) {
      if (!isDrawerEnd(lines[close])) continue;
      const kept = lines.slice(start + 1, close).filter((line) => parsePropertyLine(line)?.key !== "WORD_GOAL");
      lines.splice(start, close - start + 1, lines[start], ...goalLine, ...kept, lines[close]);
      return lines.join("\n");
    }
    break;
  }
  if (goalLine.length === 0) return livre;
  lines.splice(headingLine + 1, 0, ":PROPERTIES:", ...goalLine, ":END:");
  return lines.join("\n");
}

/** Words of the section's own text: runs of letters, digits and apostrophes. */
export function sectionWordCount(section: Pick<Section, "content">): number {
  return countWordRuns(section.content);
}

// --- Preview layout ------------------------------------------------------------------------

export const LAYOUT_HEADING = "Mise en page de l'éditeur";

export interface PreviewLayout {
  fontSize: number;
  lineHeight: number;
  marginX: number;
  marginY: number;
  fontFamily: string;
}

export type LayoutNumberField = "fontSize" | "lineHeight" | "marginX" | "marginY";

export const DEFAULT_LAYOUT: Readonly<PreviewLayout> = {
  fontSize: 17,
  lineHeight: 1.65,
  marginX: 32,
  marginY: 24,
  fontFamily: "",
};

export const LAYOUT_LIMITS: Readonly<Record<LayoutNumberField, { min: number; max: number; step: number }>> = {
  fontSize: { min: 11, max: 32, step: 1 },
  lineHeight: { min: 1, max: 2.5, step: 0.05 },
  marginX: { min: 0, max: 320, step: 4 },
  marginY: { min: 0, max: 160, step: 4 },
};

const LAYOUT_PROPERTIES: readonly [LayoutNumberField, string][] = [
  ["fontSize", "EDITOR_FONT_SIZE"],
  ["lineHeight", "EDITOR_LINE_HEIGHT"],
  ["marginX", "EDITOR_MARGIN_X"],
  ["marginY", "EDITOR_MARGIN_Y"],
];

const FONT_FAMILY_PROPERTY = "EDITOR_FONT_FAMILY";
const LAYOUT_HEADING_LINE = /^\*\s+mise en page de l'éditeur\s*$/i;

/** The value limited to the field's range; a value that is not a number gives the default. */
export function clampLayoutValue(field: LayoutNumberField, value: number): number {
  if (Number.isNaN(value)) return DEFAULT_LAYOUT[field];
  const { min, max } = LAYOUT_LIMITS[field];
  return Math.min(max, Math.max(min, value));
}

function findLayoutHeading(lines: readonly string[]): number {
  return lines.findIndex((line) => LAYOUT_HEADING_LINE.test(line.trim()));
}

/**
 * Last line of the layout drawer starting at `start`: its end line; for a drawer left open,
 * its last property line, so that the headings and text after it are never taken in.
 */
function layoutDrawerEnd(lines: readonly string[], start: number): number {
  let last = start;
  for (let i = start + 1; i < lines.length; i++) {
    if (isDrawerEnd(lines[i])) return i;
    if (isHeadingLine(lines[i]) || parsePropertyLine(lines[i]) === null) break;
    last = i;
  }
  return last;
}

export function readLayout(bookMeta: string): PreviewLayout {
  const layout: PreviewLayout = { ...DEFAULT_LAYOUT };
  const lines = bookMeta.split("\n");
  const heading = findLayoutHeading(lines);
  if (heading < 0 || heading + 1 >= lines.length || !isDrawerStart(lines[heading + 1])) return layout;
  const properties = readPropertyDrawer(lines, heading + 1, layoutDrawerEnd(lines, heading + 1) + 1);
  for (const [field, key] of LAYOUT_PROPERTIES) {
    const raw = properties[key];
    if (raw === undefined) continue;
    const number = parseFloat(raw.replace(",", "."));
    if (Number.isFinite(number)) layout[field] = clampLayoutValue(field, number);
  }
  layout.fontFamily = (properties[FONT_FAMILY_PROPERTY] ?? "").trim();
  return layout;
}

function layoutNumber(field: LayoutNumberField, value: number): string {
  return String(Number.isFinite(value) ? value : DEFAULT_LAYOUT[field]);
}

export function writeLayout(bookMeta: string, layout: PreviewLayout): string {
  const drawer = [
    ":PROPERTIES:",
    ...LAYOUT_PROPERTIES.map(([field, key]) => `:${key}: ${layoutNumber(field, layout[field])}`),
  ];
  const fontFamily = singleLine(layout.fontFamily ?? "").trim();
  if (fontFamily !== "") drawer.push(`:${FONT_FAMILY_PROPERTY}: ${fontFamily}`);
  drawer.push(":END:");

  const lines = bookMeta.split("\n");
  const heading = findLayoutHeading(lines);
  if (heading < 0) return appendHeadingBlock(bookMeta, [`* ${LAYOUT_HEADING}`, ...drawer]);
  if (heading + 1 < lines.length && isDrawerStart(lines[heading + 1])) {
    const end = layoutDrawerEnd(lines, heading + 1);
    lines.splice(heading + 1, end - heading, ...drawer);
  } else {
    lines.splice(heading + 1, 0, ...drawer);
  }
  return lines.join("\n");
}

// --- Preview fonts -------------------------------------------------------------------------

export interface PreviewFont {
  name: string;
  fallback: string;
  /** Loaded from the web-font service rather than expected on the system. */
  webFont: boolean;
}

export const PREVIEW_FONTS: readonly PreviewFont[] = [
  { name: "Literata", fallback: "Georgia, serif", webFont: true },
  { name: "EB Garamond", fallback: "Garamond, Georgia, serif", webFont: true },
  { name: "Crimson Pro", fallback: "Georgia, serif", webFont: true },
  { name: "Libre Baskerville", fallback: "Baskerville, Georgia, serif", webFont: true },
  { name: "Lora", fallback: "Georgia, serif", webFont: true },
  { name: "Merriweather", fallback: "Georgia, serif", webFont: true },
  { name: "Source Serif 4", fallback: "Georgia, serif", webFont: true },
  { name: "Atkinson Hyperlegible", fallback: "Arial, sans-serif", webFont: true },
  { name: "Open Sans", fallback: "Arial, sans-serif", webFont: true },
  { name: "JetBrains Mono", fallback: "monospace", webFont: false },
  { name: "Georgia", fallback: "serif", webFont: false },
  { name: "DejaVu Serif", fallback: "serif", webFont: false },
  { name: "Liberation Serif", fallback: "Times New Roman, serif", webFont: false },
];

export const DEFAULT_FONT_STACK = 'Calibri, Carlito, "Segoe UI", "Helvetica Neue", Arial, sans-serif';

/** Where the web fonts' style sheets come from. */
const WEB_FONT_SERVICE = "https://fonts.googleapis.com";

/** CSS font-family value for a font name; the characters that could end the value are dropped. */
export function fontStack(fontName: string): string {
  const name = fontName.trim().replace(/["\\;{}]/g, "");
  if (name === "") return DEFAULT_FONT_STACK;
  const font = PREVIEW_FONTS.find((candidate) => candidate.name === name);
  return `"${name}", ${font ? font.fallback : DEFAULT_FONT_STACK}`;
}

/** Adds the web font's style sheet to the page, once. */
export function loadPreviewFont(fontName: string): void {
  const font = PREVIEW_FONTS.find((candidate) => candidate.name === fontName);
  if (!font || !font.webFont || typeof document === "undefined") return;
  const id = `preview-font-${font.name.replace(/\s+/g, "-").toLowerCase()}`;
  if (document.getElementById(id)) return;
  const family = encodeURIComponent(font.name).replace(/%20/g, "+");
  const link = document.createElement("link");
  link.id = id;
  link.rel = "stylesheet";
  link.href = `${WEB_FONT_SERVICE}/css2?family=${family}:ital,wght@0,400;0,600;1,400&display=swap`;
  document.head.appendChild(link);
}
