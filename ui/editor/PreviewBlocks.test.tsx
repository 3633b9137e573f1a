import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage } from "../i18n";
import { chunkBlocks, PreviewBlockList, type BlockDrawOptions } from "./PreviewBlocks";
import type { PreviewBlockActions } from "./PreviewEditableBlocks";
import { parsePreviewBlocks } from "../book/previewModel";

// The page's observer, driven by hand: the test says which chunks are near the view.
let observed: Element[] = [];
let report: IntersectionObserverCallback = () => {};
class HandObserver {
  constructor(callback: IntersectionObserverCallback) {
    report = callback;
  }
  observe(element: Element) {
    observed.push(element);
  }
  unobserve(element: Element) {
    observed = observed.filter((other) => other !== element);
  }
  disconnect() {}
}

/** The observer's report on a chunk; a height of 0 stands for a chunk not laid out yet. */
function showNear(element: Element, near: boolean, height = 0) {
  const entry = { target: element, isIntersecting: near, boundingClientRect: { height } };
  act(() => report([entry as unknown as IntersectionObserverEntry], {} as IntersectionObserver));
}

const actions: PreviewBlockActions = { deleteAt: () => {}, insertAfter: () => {}, suggestedLevel: () => 1, setTags: () => {} };

// Two chunks: a heading and enough paragraphs to fill more than one.
const TEXT = ["* Chapitre :brouillon:", ...Array.from({ length: 60 }, (_, n) => `Paragraphe ${n}.`)].join("\n");

function draw(options: Partial<BlockDrawOptions> = {}) {
  const chunks = chunkBlocks(parsePreviewBlocks(TEXT));
  const drawn: BlockDrawOptions = { editing: true, showTitleTags: false, headingTitle: "", actions, ...options };
  const { container } = render(
    <div className="preview-content">
      <PreviewBlockList chunks={chunks} activeLine={-1} options={drawn} />
    </div>,
  );
  return Array.from(container.querySelectorAll<HTMLElement>(".preview-chunk"));
}

const editables = (chunk: Element) => chunk.querySelectorAll('[contenteditable="true"]').length;
const controls = (chunk: Element) => chunk.querySelectorAll(".preview-block-delete, .preview-insert-slot").length;

beforeEach(() => {
  setUiLanguage("fr");
  observed = [];
  vi.stubGlobal("IntersectionObserver", HandObserver);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("PreviewBlockList in editing mode", () => {
  it("makes only the chunks near the view editable, with the same text and tags everywhere", () => {
    const [first, second] = draw();
    expect(observed).toEqual([first, second]);
    for (const chunk of [first, second]) {
      expect([editables(chunk), controls(chunk)]).toEqual([0, 0]);
    }
    // The text and the heading's tag controls are there before the chunk comes near.
    expect(first.querySelector(".heading-title")?.textContent).toBe("Chapitre");
    expect(first.querySelector(".org-tag-add-select")).not.toBeNull();

    showNear(second, true);
    expect(editables(second)).toBe(second.querySelectorAll("[data-line-start]").length);
    expect(controls(second)).toBeGreaterThan(0);
    expect(editables(first)).toBe(0);

    showNear(second, false);
    expect([editables(second), controls(second)]).toEqual([0, 0]);
  });

  it("keeps the block being typed in editable when its chunk leaves the view", () => {
    const [first] = draw();
    showNear(first, true);
    const typing = first.querySelector<HTMLElement>('p[contenteditable="true"]')!;
    typing.focus();
    showNear(first, false);
    expect(typing.getAttribute("contenteditable")).toBe("true");
    expect(document.activeElement).toBe(typing);
  });

  // Skipping a chunk before the engine has laid it out once would give it a made-up height.
  it.each<[string, Partial<BlockDrawOptions>]>([
    ["in editing mode", {}],
    ["outside editing mode", { editing: false, actions: undefined }],
  ])("lets the engine skip only chunks reported far from the view, %s", (_, options) => {
    const [first, second] = draw(options);
    const skipped = () => [first, second].map((chunk) => chunk.classList.contains("preview-chunk-far"));
    expect(skipped()).toEqual([false, false]);
    showNear(first, true);
    showNear(second, false);
    expect(skipped()).toEqual([false, true]);
    showNear(second, true);
    expect(skipped()).toEqual([false, false]);
    if (options.editing === false) expect(editables(second)).toBe(0);
  });

  it.each<[string, Partial<BlockDrawOptions>]>([
    ["in editing mode", {}],
    ["outside editing mode", { editing: false, actions: undefined }],
  ])("keeps only the height of a laid-out chunk far from the view, and draws it again as it comes near, %s", (_, options) => {
    const [first, second] = draw(options);
    const blocks = () => second.querySelectorAll("[data-line-start]").length;
    const drawn = blocks();
    expect([second.dataset.firstLine, second.dataset.lastLine]).toEqual(["48", "60"]);
    showNear(second, false, 812.5);
    expect([blocks(), second.style.height, second.classList.contains("preview-chunk-far")]).toEqual([0, "812.5px", true]);
    expect(observed).toEqual([first, second]);
    showNear(second, true, 812.5);
    expect([blocks(), second.style.height]).toEqual([drawn, ""]);
    expect(second.textContent).toContain("Paragraphe 59.");
  });
});
