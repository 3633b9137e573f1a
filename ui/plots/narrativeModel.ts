// Which chapters of the manuscript tell which plot: explicit links in the chapter headings'
// `INTRIGUES` property, tags shared with the plot, or the plot's title used as a heading.

import { INTRIGUES_PROPERTY, INTRIGUES_TITRES_PROPERTY } from "../book/org/plots";
import { readSectionProperties, sectionPropertiesAt, setSectionProperties } from "../book/org/properties";
import { isHeadingLine, LineIndex } from "../book/org/lines";
import { extractTags, SPECIAL_TAGS } from "../book/org/tags";
import { findLineNear, type PlotRow } from "./plotRows";

export interface BookChapter {
  /** 1 for the first chapter. */
  index: number;
  title: string;
  lineStart: number;
  /** The heading line as it was read, to find it again in a newer text. */
  headingLine: string;
  explicitIds: Set<string>;
  tags: Set<string>;
  titles: Set<string>;
}

export type CellKind = "explicit" | "tag" | "title";

const TAG_RUN = /(?::[^:\s]+)+:/g;
const RANGE_TAG = /^\d+-\d+$/;
const HEADING = /^(\*+)\s+([^]*)$/;
const BLOCK_BEGIN = /^#\+BEGIN_/i;
const BLOCK_END = /^#\+END_/i;
const SPECIAL = new Set(SPECIAL_TAGS);

/**
 * The theme tags of a title, lower-cased: every word of its tag runs (both words of a
 * shared-colon run count), without the special tags and the step-range tags.
 */
export function plotTags(title: string): string[] {
  return extractTags(title)
    .map((tag) => tag.toLowerCase())
    .filter((tag) => !SPECIAL.has(tag) && !RANGE_TAG.test(tag));
}

function collapse(text: string): string {
  return text.replace(TAG_RUN, " ").replace(/\s+/g, " ").trim();
}

export function normalisedTitle(title: string): string {
  return collapse(title).toLowerCase();
}

function splitIds(value: string | undefined): string[] {
  return (value ?? "").split(/[,;\s]+/).filter((id) => id !== "");
}

/** One chapter per level-2 heading of the manuscript, with what its headings say of plots. */
export function parseBookChapters(text: string): BookChapter[] {
  const index = LineIndex.of(text);
  const chapters: BookChapter[] = [];
  const stack: { level: number; tags: string[] }[] = [];
  let current: BookChapter | null = null;
  let inBlock = false;
  const hashes = index.linesBeginningWith("#");
  const stars = index.linesBeginningWith("*");
  let h = 0;
  for (const i of stars) {
    // Block markers between the previous heading and this one open or close a block.
    while (h < hashes.length && hashes[h] < i) {
      const marker = index.line(hashes[h++]);
      if (inBlock) inBlock = !BLOCK_END.test(marker);
      else inBlock = BLOCK_BEGIN.test(marker);
    }
    if (inBlock) continue;
    const line = index.line(i);
    if (!isHeadingLine(line)) continue;
    const match = HEADING.exec(line);
    if (!match) continue;
    const level = match[1].length;
    const title = match[2];
    while (stack.length > 0 && stack[stack.length - 1].level >= level) stack.pop();
    const own = plotTags(title);
    if (level === 1) current = null;
    else if (level === 2) {
      current = {
        index: chapters.length + 1,
        title: collapse(title),
        lineStart: i,
        headingLine: line,
        explicitIds: new Set(),
        tags: new Set(),
        titles: new Set(),
      };
      chapters.push(current);
    }
    if (current) {
      for (const entry of stack) for (const tag of entry.tags) current.tags.add(tag);
      for (const tag of own) current.tags.add(tag);
      current.titles.add(normalisedTitle(title));
      for (const id of splitIds(sectionPropertiesAt(index, i)[INTRIGUES_PROPERTY])) current.explicitIds.add(id);
    }
    stack.push({ level, tags: own });
  }
  return chapters;
}

/** Each row's tags that its parent plot does not carry. */
export function ownPlotTags(rows: readonly PlotRow[]): Map<string, string[]> {
  const byKey = new Map(rows.map((row) => [row.key, row]));
  const result = new Map<string, string[]>();
  for (const row of rows) {
    const parent = row.parentKey !== null ? byKey.get(row.parentKey) : undefined;
    const inherited = new Set(parent ? plotTags(parent.rawTitle) : []);
    result.set(
      row.key,
      plotTags(row.rawTitle).filter((tag) => !inherited.has(tag)),
    );
  }
  return result;
}

export function cellKind(chapter: BookChapter, row: PlotRow, ownTags: readonly string[], title: string): CellKind | null {
  if (row.id !== "" && chapter.explicitIds.has(row.id)) return "explicit";
  if (ownTags.some((tag) => chapter.tags.has(tag))) return "tag";
  if (title !== "" && chapter.titles.has(title)) return "title";
  return null;
}

/**
 * Links the chapter to the plot, or unlinks it when its heading lists the plot already. Only
 * the chapter heading's own drawer changes; a heading that no longer stands where the chapter
 * was read leaves the text unchanged.
 */
export function toggleChapterPlot(livre: string, chapter: BookChapter, id: string, name: string): string {
  if (id === "") return livre;
  const line = findLineNear(livre, chapter.headingLine, chapter.lineStart);
  const lines = livre.split("\n");
  if (lines[line] !== chapter.headingLine) return livre;
  const properties = readSectionProperties(livre, line);
  const ids = splitIds(properties[INTRIGUES_PROPERTY]);
  const titles = (properties[INTRIGUES_TITRES_PROPERTY] ?? "")
    .split(";")
    .map((title) => title.trim())
    .filter((title) => title !== "");
  const at = ids.indexOf(id);
  if (at >= 0) {
    ids.splice(at, 1);
    if (titles.length > at) titles.splice(at, 1);
  } else {
    ids.push(id);
    titles.push(name);
  }
  const updates =
    ids.length === 0
      ? { [INTRIGUES_PROPERTY]: null, [INTRIGUES_TITRES_PROPERTY]: null }
      : { [INTRIGUES_PROPERTY]: ids.join(", "), [INTRIGUES_TITRES_PROPERTY]: titles.join("; ") };
  return setSectionProperties(lines, line, updates).join("\n");
}
