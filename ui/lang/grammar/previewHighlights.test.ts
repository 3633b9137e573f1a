import { afterEach, describe, expect, it } from "vitest";
import type { GrammarIssue } from "./grammarIssues";
import { clearGrammarHighlights, drawGrammarHighlights, drawnIssueAt, getHighlightApi, previewRangeForIssue } from "./previewHighlights";

function issue(line: number, column: number, length: number, extra: Partial<GrammarIssue> = {}): GrammarIssue {
  return { line, column, length, message: "m", short_message: "", replacements: [], rule_id: "r", issue_type: "orthographe", context: "", ...extra };
}

function preview(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.replaceChildren(root);
  return root;
}

class FakeHighlight {
  readonly ranges: AbstractRange[];
  constructor(...ranges: AbstractRange[]) {
    this.ranges = ranges;
  }
}

const measure = Element.prototype.getBoundingClientRect;

/**
 * A laid-out preview (the test page lays nothing out): a content 600 px high, blocks `height`
 * px high, scrolled so that line `top` is at its top; a hidden content has no height at all.
 */
function layOut(height: number, top: number, hidden = false) {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const line = (this as HTMLElement).dataset.lineStart;
    if (line === undefined) return new DOMRect(0, 0, hidden ? 0 : 800, hidden ? 0 : 600);
    return hidden ? new DOMRect(0, 0, 0, 0) : new DOMRect(0, (Number(line) - top) * height, 800, height);
  };
}

afterEach(() => {
  Element.prototype.getBoundingClientRect = measure;
  delete (globalThis as { Highlight?: unknown }).Highlight;
  delete (globalThis as { CSS?: unknown }).CSS;
});

describe("preview ranges", () => {
  it("finds the flagged words after markup was removed from the line", () => {
    // Source line 2: "Le *chat* mangent, *vraiment* mangent." — the markup moves columns.
    const line = "Le *chat* mangent, *vraiment* mangent.";
    const root = preview('<p data-line-start="0">Titre</p><p data-line-start="2">Le <b>chat</b> mangent, <b>vraiment</b> mangent.</p>');
    const second = previewRangeForIssue(root, line, issue(2, line.lastIndexOf("mangent"), 7, { text: "mangent" }))!;
    expect(second.toString()).toBe("mangent");
    expect(second.startContainer.textContent).toBe(" mangent.");
    const first = previewRangeForIssue(root, line, issue(2, line.indexOf("mangent"), 7, { text: "mangent" }))!;
    expect(first.startContainer.textContent).toBe(" mangent, ");
  });

  it("spans text nodes, and keeps an end on a node's end in that node", () => {
    const root = preview('<p data-line-start="0">un <i>très</i> long</p>');
    const across = previewRangeForIssue(root, "un très long", issue(0, 1, 5))!;
    expect(across.toString()).toBe("n trè");
    const ending = previewRangeForIssue(root, "un très long", issue(0, 3, 4))!;
    expect(ending.endContainer.textContent).toBe("très");
    expect(ending.endOffset).toBe(4);
  });

  it.each([
    ["a blank needle", issue(0, 2, 1, { text: " " })],
    ["a line the preview does not show", issue(5, 0, 2, { text: "un" })],
    ["words the element does not hold", issue(0, 0, 3, { text: "zut" })],
  ])("gives no range for %s", (_, found) => {
    const root = preview('<p data-line-start="0">un très long</p>');
    expect(previewRangeForIssue(root, "un très long", found)).toBeNull();
  });
});

describe("named highlights", () => {
  it("registers one highlight per type, removes empty ones, and finds the issue under the caret", () => {
    expect(getHighlightApi()).toBeNull();
    const registry = new Map<string, FakeHighlight>();
    (globalThis as { CSS?: unknown }).CSS = { highlights: registry };
    (globalThis as { Highlight?: unknown }).Highlight = FakeHighlight;
    registry.set("grammar-style", new FakeHighlight());
    const root = preview('<p data-line-start="0">Il sont la.</p><p data-line-start="1">Fin fin.</p>');
    layOut(30, 0);
    const text = "Il sont la.\nFin fin.";
    const spelling = issue(0, 3, 4, { text: "sont" });
    const unknownType = issue(1, 4, 3, { text: "fin", issue_type: "typographie" });
    const drawn = drawGrammarHighlights(root, [spelling, unknownType, issue(0, 0, 2, { text: "Xx" })], text);
    expect(drawn.map((entry) => entry.issue)).toEqual([spelling, unknownType]);
    expect([...registry.keys()].sort()).toEqual(["grammar-grammar", "grammar-spelling"]);
    const fin = registry.get("grammar-grammar")!.ranges[0];
    expect([fin.startContainer.textContent?.slice(fin.startOffset, fin.endOffset)]).toEqual(["fin"]);

    const node = root.querySelector("p")!.firstChild!;
    expect(drawnIssueAt(drawn, node, 5)?.issue).toBe(spelling);
    expect(drawnIssueAt(drawn, node, 1)).toBeNull();

    clearGrammarHighlights();
    expect(registry.size).toBe(0);
  });
});

describe("a chapter full of issues", () => {
  // One query per issue read the whole drawn book again each time: hundreds of issues in a long
  // book froze the window for seconds.
  it("reads the preview's blocks once for all the issues and finds each on its own line", () => {
    const registry = new Map<string, FakeHighlight>();
    (globalThis as { CSS?: unknown }).CSS = { highlights: registry };
    (globalThis as { Highlight?: unknown }).Highlight = FakeHighlight;
    const lines = Array.from({ length: 300 }, (_, n) => `Ligne ${n} sont la.`);
    const root = preview(lines.map((line, n) => `<p data-line-start="${n}">${line}</p>`).join(""));
    let queries = 0;
    const count = <T extends unknown[], R>(work: (...args: T) => R) => (...args: T) => (queries++, work(...args));
    root.querySelector = count(root.querySelector.bind(root)) as typeof root.querySelector;
    root.querySelectorAll = count(root.querySelectorAll.bind(root)) as typeof root.querySelectorAll;
    layOut(1, 0);
    const issues = lines.map((line, n) => issue(n, line.indexOf("sont"), 4, { text: "sont" }));
    const drawn = drawGrammarHighlights(root, issues, lines.join("\n"));
    expect(drawn).toHaveLength(300);
    expect(drawn[299].range.startContainer.parentElement?.dataset.lineStart).toBe("299");
    expect(queries).toBeLessThanOrEqual(2);
  });
});

describe("highlights on screen", () => {
  it("draws only the issues of blocks within a screen of the visible part, the others once scrolled to, none out of sight", () => {
    const registry = new Map<string, FakeHighlight>();
    (globalThis as { CSS?: unknown }).CSS = { highlights: registry };
    (globalThis as { Highlight?: unknown }).Highlight = FakeHighlight;
    const lines = Array.from({ length: 40 }, (_, n) => `mot${n}`);
    const root = preview(lines.map((text, n) => `<p data-line-start="${n}">${text}</p>`).join(""));
    const issues = lines.map((text, n) => issue(n, 0, text.length, { text }));
    const shown = () => registry.get("grammar-spelling")?.ranges.map((range) => range.startContainer.textContent) ?? [];

    // Blocks 100 px high, scrolled to block 20: a screen above, the screen and a screen below
    // (blocks touching those edges count).
    layOut(100, 20);
    const drawn = drawGrammarHighlights(root, issues, lines.join("\n"));
    expect(drawn.map((entry) => entry.issue.line)).toEqual(lines.slice(13, 33).map((_, n) => n + 13));
    expect(shown()).toEqual(lines.slice(13, 33));

    layOut(100, 0);
    drawGrammarHighlights(root, issues, lines.join("\n"));
    expect(shown()).toEqual(lines.slice(0, 13));

    layOut(100, 0, true);
    expect(drawGrammarHighlights(root, issues, lines.join("\n"))).toEqual([]);
    expect(registry.size).toBe(0);
  });
});
