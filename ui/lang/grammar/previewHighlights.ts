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
type HighlightConstructor = new (...ranges: Range[]) => unknown;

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
export function previewRangeForIssue(root: Element, lineText: string, issue: GrammarIssue): Range | null {
  const needle = issue.text ?? lineText.slice(issue.column, issue.column + issue.length);
  if (needle.trim() === "") return null;
  const element = root.querySelector(`[data-line-start="${issue.line}"]`);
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
  range: Range;
  issue: GrammarIssue;
}

/** Registers the highlights of the issues over the preview content; answers what was drawn. */
export function drawGrammarHighlights(content: Element, issues: readonly GrammarIssue[], editorContent: string): DrawnIssue[] {
  const api = getHighlightApi();
  if (!api) return [];
  const lines = new LineReader(editorContent);
  const drawn: DrawnIssue[] = [];
  const byName = new Map<string, Range[]>();
  for (const issue of issues) {
    const range = previewRangeForIssue(content, lines.line(issue.line) ?? "", issue);
    if (!range) continue;
    drawn.push({ range, issue });
    const name = GRAMMAR_HIGHLIGHT_NAMES[issue.issue_type] ?? GRAMMAR_HIGHLIGHT_NAMES.grammaire;
    byName.set(name, [...(byName.get(name) ?? []), range]);
  }
  for (const name of Object.values(GRAMMAR_HIGHLIGHT_NAMES)) {
    const ranges = byName.get(name);
    if (ranges) api.registry.set(name, new api.Highlight(...ranges));
    else api.registry.delete(name);
  }
  return drawn;
}

/** The drawn issue whose range holds a point of the page (the caret after a click). */
export function drawnIssueAt(drawn: readonly DrawnIssue[], node: Node, offset: number): DrawnIssue | null {
  for (const entry of drawn) {
    try {
      if (entry.range.isPointInRange(node, offset)) return entry;
    } catch {
      // a point in another document or a removed node is in no range
    }
  }
  return null;
}
