/**
 * Grammar issues drawn over the live preview with the page's named highlights: the preview's
 * HTML is never rewritten for them, and a click inside a drawn range finds its issue.
 */
import { LineReader, type GrammarIssue } from "./grammarIssues";

export const GRAMMAR_HIGHLIGHT_NAMES: Readonly<Record<string, string>> = {
  orthographe: "grammar-spelling",
  grammaire: "grammar-grammar",
  style: "grammar-style",
};

interface HighlightRegistry {
  set(name: string, highlight: unknown): unknown;
  delete(name: string): boolean;
}
type HighlightConstructor = new (...ranges: AbstractRange[]) => unknown;

export interface HighlightApi {
  registry: HighlightRegistry;
  Highlight: HighlightConstructor;
}

/** The page's named-highlight facility, or null without it (then nothing is drawn). */
export function getHighlightApi(): HighlightApi | null {
  const registry = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS?.highlights;
  const Highlight = (globalThis as { Highlight?: HighlightConstructor }).Highlight;
  return registry && typeof Highlight === "function" ? { registry, Highlight } : null;
}

export function clearGrammarHighlights(): void {
  const api = getHighlightApi();
  if (!api) return;
  for (const name of Object.values(GRAMMAR_HIGHLIGHT_NAMES)) api.registry.delete(name);
}

/** Starts of the needle in the text, overlapping ones counted, that begin before `limit`. */
function occurrencesBefore(text: string, needle: string, limit: number): number {
  let count = 0;
  for (let at = text.indexOf(needle); at !== -1 && at < limit; at = text.indexOf(needle, at + 1)) count++;
  return count;
}

function nthOccurrence(text: string, needle: string, n: number): number {
  let at = text.indexOf(needle);
  for (let i = 0; i < n && at !== -1; i++) at = text.indexOf(needle, at + 1);
  return at;
}

/**
 * The range of the preview text that shows the issue: the same occurrence of the flagged words
 * in the line's element as in the source line (markup removed from the line moves columns, not
 * the order of the words).
 */
export function previewRangeForIssue(
  root: Element,
  lineText: string,
  issue: GrammarIssue,
  elementOf: (line: number) => Element | null = (line) => root.querySelector(`[data-line-start="${line}"]`),
): Range | null {
  const needle = issue.text ?? lineText.slice(issue.column, issue.column + issue.length);
  if (needle.trim() === "") return null;
  const element = elementOf(issue.line);
  if (!element) return null;
  const k = occurrencesBefore(lineText, needle, issue.column);
  const start = nthOccurrence(element.textContent ?? "", needle, k);
  if (start === -1) return null;
  const end = start + needle.length;
  const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const range = element.ownerDocument.createRange();
  let offset = 0;
  let startSet = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (!startSet && start < offset + length) {
      range.setStart(node, start - offset);
      startSet = true;
    }
    // An end that falls on a node's end stays in that node.
    if (startSet && end <= offset + length) {
      range.setEnd(node, end - offset);
      return range;
    }
    offset += length;
  }
  return null;
}

export interface DrawnIssue {
  /** A static range: it costs nothing while the page changes elsewhere (the author typing). */
  range: AbstractRange;
  issue: GrammarIssue;
}

/** A live range over the same text, for measuring and hit-testing. */
export function liveRange(range: AbstractRange, doc: Document): Range {
  if (range instanceof Range) return range;
  const live = doc.createRange();
  live.setStart(range.startContainer, range.startOffset);
  live.setEnd(range.endContainer, range.endOffset);
  return live;
}

function staticRange(range: Range): AbstractRange {
  if (typeof StaticRange !== "function") return range;
  return new StaticRange({ startContainer: range.startContainer, startOffset: range.startOffset, endContainer: range.endContainer, endOffset: range.endOffset });
}

/** The blocks shown in the content, with a screen above and below: their lines and elements. */
interface ShownBlocks {
  first: number;
  last: number;
  /** The shown blocks by their first source line (the first in the page's order). */
  byLine: Map<number, Element>;
}

const NOTHING_SHOWN: ShownBlocks = { first: 0, last: -1, byLine: new Map() };

function shownBlocks(content: Element): ShownBlocks {
  const box = content.getBoundingClientRect();
  // A preview out of sight (its view hidden) shows no line at all: registering every issue of a
  // long book at once kept the page busy for seconds.
  if (box.height === 0) return NOTHING_SHOWN;
  const elements = content.querySelectorAll<HTMLElement>("[data-line-start]");
  if (elements.length === 0) return NOTHING_SHOWN;
  const height = Math.max(box.height, 600);
  const top = box.top - height;
  const bottom = box.bottom + height;
  // Block tops only grow down the content: binary searches find both ends.
  let low = 0;
  let high = elements.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (elements[middle].getBoundingClientRect().bottom < top) low = middle + 1;
    else high = middle;
  }
  const first = low;
  high = elements.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (elements[middle].getBoundingClientRect().top > bottom) high = middle - 1;
    else low = middle;
  }
  const byLine = new Map<number, Element>();
  for (let i = first; i <= low; i++) {
    const line = Number(elements[i].dataset.lineStart);
    if (!byLine.has(line)) byLine.set(line, elements[i]);
  }
  return {
    first: Number(elements[first].dataset.lineStart),
    last: Number(elements[low].dataset.lineEnd ?? elements[low].dataset.lineStart),
    byLine,
  };
}

let staticRangesWork: boolean | null = null;

/** Registers the drawn issues' highlights, one per type; a type without issues is removed. */
function register(drawn: readonly DrawnIssue[], doc: Document): void {
  const api = getHighlightApi();
  if (!api) return;
  const byName = new Map<string, AbstractRange[]>();
  for (const { range, issue } of drawn) {
    const name = GRAMMAR_HIGHLIGHT_NAMES[issue.issue_type] ?? GRAMMAR_HIGHLIGHT_NAMES.grammaire;
    byName.set(name, [...(byName.get(name) ?? []), range]);
  }
  for (const name of Object.values(GRAMMAR_HIGHLIGHT_NAMES)) {
    const ranges = byName.get(name);
    if (!ranges) {
      api.registry.delete(name);
      continue;
    }
    if (staticRangesWork === null) {
      try {
        new api.Highlight(...ranges);
        staticRangesWork = true;
      } catch {
        staticRangesWork = false;
      }
    }
    const usable = staticRangesWork ? ranges : ranges.map((range) => liveRange(range, doc));
    api.registry.set(name, new api.Highlight(...usable));
  }
}

/**
 * Finds and registers the highlights of the issues near the part of the content on screen, and
 * answers them. The page repaints every registered range whenever anything changes, typing in
 * the source editor included, and finding a range reads its block: a chapter's thousand issues
 * would slow every keystroke and every pause, the few on screen do not. The others are drawn
 * when the content is scrolled to them (drawn again from the issues).
 */
export function drawGrammarHighlights(content: Element, issues: readonly GrammarIssue[], editorContent: string): DrawnIssue[] {
  if (!getHighlightApi()) return [];
  const shown = issues.length > 0 ? shownBlocks(content) : NOTHING_SHOWN;
  const lines = new LineReader(editorContent);
  const elementOf = (line: number) => shown.byLine.get(line) ?? null;
  const drawn: DrawnIssue[] = [];
  for (const issue of issues) {
    if (issue.line < shown.first || issue.line > shown.last) continue;
    const range = previewRangeForIssue(content, lines.line(issue.line) ?? "", issue, elementOf);
    if (range) drawn.push({ range: staticRange(range), issue });
  }
  register(drawn, content.ownerDocument);
  return drawn;
}

/** The drawn issue whose range holds a point of the page (the caret after a click). */
export function drawnIssueAt(drawn: readonly DrawnIssue[], node: Node, offset: number): DrawnIssue | null {
  const doc = node.ownerDocument ?? (node as Document);
  for (const entry of drawn) {
    try {
      if (liveRange(entry.range, doc).isPointInRange(node, offset)) return entry;
    } catch {
      // a point in another document or a removed node is in no range
    }
  }
  return null;
}
