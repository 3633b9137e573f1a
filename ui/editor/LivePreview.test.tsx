import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage } from "../i18n";
import { blockLineFor, LivePreview, scrollToLine, type PreviewDisplayOptions } from "./LivePreview";
import { parsePreviewBlocks } from "../book/previewModel";
import { openBook, type OpenBook } from "./testing/bookFixture";

const OPTIONS: PreviewDisplayOptions = { showTitleTags: false, showComments: false, characterOverlay: false, linkCharacters: true };

// Line numbers:      0            1                2              3             4
const MANUSCRIPT = ["* Préface :title:", "Avant-propos.", "* Chapitre 1", "Il pleuvait.", "** Idées :note:", "Secret.", "* Chapitre 2", "Fin."].join(
  "\n",
);

let book: OpenBook;
const scrolled: string[] = [];

async function showPreview(livre: string, editing = false, options: Partial<PreviewDisplayOptions> = {}, files: Record<string, string> = {}) {
  book = await openBook({ "livre.org": livre, ...files }, <LivePreview editing={editing} displayOpts={{ ...OPTIONS, ...options }} />);
  // Whole file: the tests pick their own scope.
  act(() => book.store.setScopedHeadingLine(null));
  await settle();
}

async function settle(): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(300));
}

function content(): HTMLElement {
  return document.querySelector<HTMLElement>(".preview-content")!;
}

function lines(): string[] {
  return Array.from(content().querySelectorAll<HTMLElement>("[data-line-start]")).map(
    (element) => `${element.dataset.lineStart}:${(element.querySelector(".heading-title") ?? element).textContent}`,
  );
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  setUiLanguage("fr");
  scrolled.length = 0;
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push((this as HTMLElement).dataset.lineStart ?? "?");
  };
});

afterEach(() => {
  cleanup();
  book?.close();
  vi.useRealTimers();
});

describe("LivePreview", () => {
  it.each([
    ["the manuscript outside editing is shown as exported", false, {}, "Aperçu (export)", ["0:Préface", "1:Avant-propos.", "3:Il pleuvait.", "7:Fin."]],
    [
      "editing shows every heading and its text",
      true,
      {},
      "Aperçu · WYSIWYM",
      ["0:Préface", "1:Avant-propos.", "2:Chapitre 1", "3:Il pleuvait.", "4:Idées", "5:Secret.", "6:Chapitre 2", "7:Fin."],
    ],
    [
      "comments shown: nothing hidden",
      false,
      { showComments: true },
      "Aperçu",
      ["0:Préface", "1:Avant-propos.", "2:Chapitre 1", "3:Il pleuvait.", "4:Idées", "5:Secret.", "6:Chapitre 2", "7:Fin."],
    ],
  ])("%s", async (_label, editing, options, status, expected) => {
    await showPreview(MANUSCRIPT, editing, options);
    expect(document.querySelector(".preview-status-line > span")!.textContent).toBe(status);
    expect(lines()).toEqual(expected);
  });

  it("follows the text after a pause, saying it is behind meanwhile", async () => {
    await showPreview("* Titre\nUn.");
    // The notice stays in place, hidden while the preview is in step with the text.
    const notice = document.querySelector(".preview-sync-indicator");
    expect(screen.queryByRole("status")).toBeNull();
    act(() => book.store.setContent("* Titre\nUn deux."));
    expect(screen.getByRole("status")).toBe(notice);
    expect(notice!.textContent).toBe("sync…");
    expect(lines()).toContain("1:Un.");
    await settle();
    expect(screen.queryByRole("status")).toBeNull();
    expect(document.querySelector(".preview-sync-indicator")).toBe(notice);
    expect(lines()).toContain("1:Un deux.");
  });

  it("moves the book's caret to a clicked line, but not for a click on a character or a link", async () => {
    // In editing mode a click into an editable block puts the caret there and moves nothing.
    await showPreview("* Titre\nAlice et [[https://x.org][le site]].\n[[https://x.org/fin.png]]", true, {}, {
      "personnages.org": "* Personnages\n** Alice\n",
    });
    fireEvent.click(content().querySelector("figure")!);
    expect(book.store.getState().cursorLine).toBe(2);
    fireEvent.click(screen.getByText("Titre"));
    expect(book.store.getState().cursorLine).toBe(2);
    fireEvent.click(content().querySelector("span.char-mention")!);
    expect(book.store.getState().cursorLine).toBe(2);
    const link = content().querySelector("a.org-link")!;
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(book.store.getState().cursorLine).toBe(2);
  });

  it("isolates a chapter on a double click of its heading, and gives the whole file back on the next", async () => {
    await showPreview(MANUSCRIPT, true);
    fireEvent.doubleClick(screen.getByText("Chapitre 2"));
    await settle();
    expect(book.store.scopedHeadingLine()).toBe(6);
    expect(lines()).toEqual(["0:Chapitre 2", "1:Fin."]);
    fireEvent.doubleClick(screen.getByText("Chapitre 2"));
    await settle();
    expect(book.store.scopedHeadingLine()).toBeNull();
  });

  it("scrolls for every go-to-line request, the same line twice included, once the blocks are drawn", async () => {
    await showPreview(MANUSCRIPT, true);
    act(() => book.store.goToLine(5));
    await settle();
    act(() => book.store.goToLine(5));
    await settle();
    expect(scrolled.filter((line) => line === "5")).toHaveLength(2);
  });

  /** Each block 40 px high from the content's top edge at 100 px, scrolled by 120 px. */
  function scrolledBy120px(): () => void {
    const top = (element: Element): number => {
      if (element === content()) return 100;
      if (element.classList.contains("preview-chunk")) return 100 - 120;
      return 100 - 120 + Number((element as HTMLElement).dataset.lineStart) * 40;
    };
    const original = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      return { top: top(this) } as DOMRect;
    };
    return () => (Element.prototype.getBoundingClientRect = original);
  }

  it("reports the block at the top after a scroll as the caret line, without scrolling back to it", async () => {
    await showPreview(MANUSCRIPT, true);
    const restore = scrolledBy120px();
    scrolled.length = 0;
    try {
      // The author's scroll starts with the wheel, which also ends a scroll of the preview's own.
      fireEvent.wheel(content());
      fireEvent.scroll(content());
      await act(() => vi.advanceTimersByTimeAsync(100));
    } finally {
      restore();
    }
    // Line 4 starts at 140 px, at or above 100 + 56; line 5 at 180 px is below it.
    expect(book.store.getState().cursorLine).toBe(4);
    expect(scrolled).toEqual([]);
  });

  it("keeps the caret on the line gone to while the preview scrolls there, even where another line stays at the top", async () => {
    await showPreview(MANUSCRIPT, true);
    await settle();
    // The last line cannot come to the top: the scroll passes line 4 and rests there.
    act(() => book.store.goToLine(7));
    const restore = scrolledBy120px();
    try {
      // The scroll starts two frames after the request and sends an event a frame while it moves.
      await act(() => vi.advanceTimersByTimeAsync(40));
      for (let frame = 0; frame < 3; frame++) {
        fireEvent.scroll(content());
        await act(() => vi.advanceTimersByTimeAsync(16));
      }
      await settle();
      expect(scrolled).toContain("7");
      expect(book.store.getState().cursorLine).toBe(7);
      // Past the scroll, the author's own one is reported again.
      fireEvent.wheel(content());
      fireEvent.scroll(content());
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(book.store.getState().cursorLine).toBe(4);
    } finally {
      restore();
    }
  });

  it("follows the caret to a heading once: typing in it does not scroll the preview back at each pause", async () => {
    await showPreview(MANUSCRIPT, true);
    scrolled.length = 0;
    act(() => book.store.setCursorLine(6));
    await settle();
    expect(scrolled).toEqual(["6"]);
    // The author types in the heading, and has scrolled the preview elsewhere meanwhile.
    act(() => book.store.setContent(MANUSCRIPT.replace("* Chapitre 2", "* Chapitre deux")));
    await settle();
    act(() => book.store.setContent(MANUSCRIPT.replace("* Chapitre 2", "* Chapitre deux et fin")));
    await settle();
    expect(lines()).toContain("6:Chapitre deux et fin");
    expect(scrolled).toEqual(["6"]);
    // Another heading is followed; so is the caret's line once it becomes a heading.
    act(() => book.store.setCursorLine(7));
    await settle();
    act(() => book.store.setCursorLine(2));
    await settle();
    act(() => book.store.setCursorLine(7));
    await settle();
    act(() => book.store.setContent(MANUSCRIPT.replace("Fin.", "* Fin")));
    await settle();
    expect(scrolled).toEqual(["6", "2", "7"]);
  });

  it("never lets the book run script or live markup", async () => {
    const evil = `<script>window.__pwned=1</script><img src=x onerror="window.__pwned=1"> " onmouseover="x`;
    await showPreview(
      [`* ${evil} :tag:`, evil, `- ${evil}`, `# ${evil}`, `[[javascript:alert(1)][${evil}]]`, `[[gloss:${evil}]]`, `![${evil}](javascript:alert(1).png)`, `Mallory ${evil}`].join("\n"),
      true,
      { showComments: true, showTitleTags: true, linkCharacters: true, characterOverlay: true },
      {
        "personnages.org": `* Personnages\n** Mallory\n- couleur: red;background:url(https://evil.example/)\n- image: ${evil}\n`,
        "glossaire.org": `* Glossaire\n** ${evil}\n${evil}\n`,
      },
    );
    fireEvent.mouseMove(content().querySelector("span.char-mention")!);
    await settle();
    const elements = Array.from(document.body.querySelectorAll("*"));
    expect(elements.some((element) => ["SCRIPT", "IFRAME", "OBJECT", "EMBED", "SVG"].includes(element.tagName.toUpperCase()))).toBe(false);
    for (const element of elements) {
      for (const attribute of Array.from(element.attributes)) {
        expect(attribute.name.startsWith("on")).toBe(false);
        if (attribute.name === "href") expect(attribute.value).toBe("#");
        if (attribute.name === "src") expect(attribute.value).toMatch(/^velmora-file:/);
      }
    }
    expect((globalThis as { __pwned?: number }).__pwned).toBeUndefined();
    expect(content().textContent).toContain("<script>window.__pwned=1</script>");
  });
});

describe("blockLineFor", () => {
  const blocks = parsePreviewBlocks("* A\n:PROPERTIES:\n:ID: 1\n:END:\ntexte\n#+title: x\nfin");
  it.each([
    [0, 0],
    [2, 4],
    [5, 6],
    [40, 6],
  ])("line %i scrolls to the block of line %i", (line, expected) => {
    expect(blockLineFor(blocks, line)).toBe(expected);
  });
});

describe("scrollToLine", () => {
  // Ten blocks, one a line, in one part of the preview not drawn yet (far from the view).
  const blocks = parsePreviewBlocks(Array.from({ length: 10 }, (_, i) => `ligne ${i}`).join("\n"));

  function farPart(): { content: HTMLElement; part: HTMLElement; aimedAt: string[] } {
    const content = document.createElement("div");
    const part = document.createElement("div");
    part.className = "preview-chunk";
    part.dataset.firstLine = "0";
    part.dataset.lastLine = "9";
    content.append(part);
    document.body.append(content);
    const aimedAt: string[] = [];
    part.scrollIntoView = () => aimedAt.push("part");
    return { content, part, aimedAt };
  }

  async function frames(count: number): Promise<void> {
    await vi.advanceTimersByTimeAsync(count * 17);
  }

  it("aims again at a part that the scroll came to rest short of, then scrolls to the block once drawn", async () => {
    const { content, part, aimedAt } = farPart();
    const done = vi.fn();
    scrollToLine(content, blocks, 5, done);
    expect(aimedAt).toEqual(["part"]);
    // The scroll rests (the position stays) with the part still not drawn.
    await frames(6);
    expect(aimedAt).toEqual(["part", "part"]);
    const block = document.createElement("p");
    block.dataset.lineStart = "5";
    block.scrollIntoView = () => aimedAt.push("block");
    part.append(block);
    await frames(6);
    expect(aimedAt).toEqual(["part", "part", "block"]);
    expect(done).toHaveBeenCalledOnce();
    content.remove();
  });

  it("gives up on a part that is never drawn after a few aims", async () => {
    const { content, aimedAt } = farPart();
    const done = vi.fn();
    scrollToLine(content, blocks, 5, done);
    await frames(600);
    expect(aimedAt).toEqual(["part", "part", "part", "part"]);
    expect(done).toHaveBeenCalledOnce();
    content.remove();
  });
});
