import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readLayout } from "../book/org";
import { setUiLanguage } from "../i18n";
import { SHORTCUT_EVENT } from "../platform/shortcutEvents";
import { EditorWorkspace } from "./EditorWorkspace";
import { openBook, type OpenBook } from "./testing/bookFixture";
import { EDITOR_COLUMNS_KEY, loadEditorColumns, loadPreviewOptions, PREVIEW_OPTIONS_KEY } from "./workspaceSettings";

const MANUSCRIPT = ["#+title: Roman", "* Chapitre 1 :a: :b:", "Il pleuvait.", "", "Encore.", "* :seul:", "Fin."].join("\n");

let book: OpenBook;

async function showWorkspace(files: Record<string, string> = {}) {
  book = await openBook({ "livre.org": MANUSCRIPT, ...files }, <EditorWorkspace />);
  await act(() => vi.advanceTimersByTimeAsync(300));
}

function grid(): string {
  return document.querySelector<HTMLElement>(".editor-view")!.style.gridTemplateColumns;
}

function openOptions() {
  fireEvent.click(screen.getByLabelText("Options d'affichage"));
}

function dragSeparator(index: number, dx: number) {
  const separator = screen.getAllByRole("separator")[index];
  fireEvent.mouseDown(separator, { clientX: 100 });
  fireEvent.mouseMove(window, { clientX: 100 + dx });
  fireEvent.mouseUp(window, { clientX: 100 + dx });
}

function press(key: string, init: KeyboardEventInit = {}) {
  fireEvent.keyDown(window, { key, ctrlKey: true, ...init });
}

async function shortcut(id: string) {
  act(() => void window.dispatchEvent(new CustomEvent(SHORTCUT_EVENT, { detail: { id } })));
  await act(() => vi.advanceTimersByTimeAsync(10));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  setUiLanguage("fr");
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(() => {
  cleanup();
  book?.close();
  vi.useRealTimers();
});

describe("EditorWorkspace", () => {
  it("starts with the tree and the preview only; showing the code adds a 480 px editor column", async () => {
    await showWorkspace();
    expect(grid()).toBe("200px 5px minmax(0, 1fr)");
    expect(document.querySelector(".org-editor")).toBeNull();
    expect(document.querySelector(".preview-content.editing")).not.toBeNull();
    openOptions();
    fireEvent.click(screen.getByText("Afficher le code"));
    expect(grid()).toBe("200px 5px 480px 5px minmax(0, 1fr)");
    expect(document.querySelector(".org-editor")).not.toBeNull();
  });

  it("leaves the open options row untouched while the author types, and its buttons still act", async () => {
    await showWorkspace();
    openOptions();
    const row = document.querySelector(".editor-options-row")!;
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(row, { subtree: true, attributes: true, childList: true, characterData: true });
    for (const text of ["* Chapitre 1 :a: :b:\nIl neigeait.", "* Chapitre 1 :a: :b:\nIl neigeait fort."]) {
      act(() => book.store.setEditorContent(text));
    }
    await act(() => Promise.resolve());
    observer.disconnect();
    expect(changes).toEqual([]);
    fireEvent.click(screen.getByText("Afficher le code"));
    expect(document.querySelector(".org-editor")).not.toBeNull();
  });

  it("stops a column at its limit and keeps the width for the next start", async () => {
    await showWorkspace();
    dragSeparator(0, 500);
    expect(grid()).toBe("480px 5px minmax(0, 1fr)");
    cleanup();
    book.close();
    await showWorkspace();
    expect(grid()).toBe("480px 5px minmax(0, 1fr)");
    expect(document.body.classList.contains("col-resize-active")).toBe(false);
  });

  it("never shows the moodboard and the grammar panel together", async () => {
    await showWorkspace();
    openOptions();
    fireEvent.click(screen.getByText("Corrections"));
    expect(grid()).toBe("200px 5px minmax(0, 1fr) 360px");
    fireEvent.click(screen.getByText("Moodboard"));
    expect(grid()).toBe("200px 5px minmax(0, 1fr) 340px");
    expect(document.querySelector(".editor-view")!.className).toContain("with-moodboard");
    await shortcut("toggleMoodboard");
    expect(grid()).toBe("200px 5px minmax(0, 1fr)");
  });

  it("changes the preview font size from the keyboard within its limits, writing only real changes", async () => {
    await showWorkspace();
    const meta = () => readLayout(book.store.getState().bookMetaContent).fontSize;
    for (let i = 0; i < 20; i++) press("+");
    expect(meta()).toBe(32);
    const saved = book.store.getState().bookMetaContent;
    press("=");
    expect(book.store.getState().bookMetaContent).toBe(saved);
    press("0", { code: "Digit0" });
    expect(meta()).toBe(17);
    press("-", { altKey: true });
    expect(meta()).toBe(17);
    expect(document.querySelector<HTMLElement>(".editor-view")!.style.getPropertyValue("--pv-font-size")).toBe("17px");
  });

  it("inserts a comment at the caret line when only the preview is shown, even after the code was shown and hidden", async () => {
    await showWorkspace();
    act(() => book.store.setScopedHeadingLine(null));
    openOptions();
    fireEvent.click(screen.getByText("Afficher le code"));
    fireEvent.click(screen.getByText("Masquer le code"));
    act(() => book.store.setCursorLine(2));
    await shortcut("insertComment");
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait.\n# "));
    expect(book.store.getState().cursorLine).toBe(3);
  });

  it.each([
    [1, "Chapitre isolé : Chapitre 1"],
    [5, "Chapitre isolé : (sans titre)"],
  ])("names the chapter isolated at line %i in its banner", async (line, banner) => {
    await showWorkspace();
    act(() => book.store.setScopedHeadingLine(line));
    expect(document.querySelector(".scoped-chapter-label")!.textContent).toBe(banner);
    fireEvent.click(screen.getByText("Tout le livre"));
    expect(book.store.scopedHeadingLine()).toBeNull();
  });

  it("enters and leaves full-screen writing; Escape outside it does nothing", async () => {
    await showWorkspace();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".editor-top-bar")).not.toBeNull();
    await shortcut("toggleFullscreen");
    expect(document.body.classList.contains("writing-fullscreen")).toBe(true);
    expect(document.querySelector(".editor-view")!.className).toContain("fs-preview");
    expect(document.querySelector(".editor-top-bar")).toBeNull();
    fireEvent.click(screen.getByText("Les deux"));
    expect(document.querySelector(".org-editor")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.body.classList.contains("writing-fullscreen")).toBe(false);
    expect(document.querySelector(".org-editor")).toBeNull();
  });

  it("works on when the storage refuses every write: widths and options hold for the session", async () => {
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    try {
      await showWorkspace();
      expect(grid()).toBe("200px 5px minmax(0, 1fr)");
      dragSeparator(0, 100);
      expect(grid()).toBe("300px 5px minmax(0, 1fr)");
      openOptions();
      fireEvent.click(screen.getByText("Afficher le code"));
      fireEvent.click(screen.getByLabelText("Commentaires"));
      expect(grid()).toBe("300px 5px 480px 5px minmax(0, 1fr)");
      expect(refuse).toHaveBeenCalled();
    } finally {
      refuse.mockRestore();
    }
  });

  it("keeps the manuscript's tree and preview while another file is shown, then shows them with the manuscript as it is", async () => {
    const manuscript = "* Partie\n** Départ\nIl pleuvait.\n";
    await showWorkspace({ "livre.org": manuscript, "intrigues.org": "* Intrigues\n** Trahison\n" });
    act(() => book.store.setScopedHeadingLine(null));
    await act(() => vi.advanceTimersByTimeAsync(400));
    const tree = document.querySelector<HTMLElement>(".section-tree")!;
    const preview = document.querySelector<HTMLElement>(".live-preview")!;
    const hidden = (element: HTMLElement) => element.closest<HTMLElement>('[style*="display: none"]') !== null;
    // The first tree found: its label, or what it says without rows.
    const label = () => {
      const first = document.querySelector(".section-tree")!;
      return (first.querySelector(".tree-label") ?? first).textContent;
    };
    expect(label()).toMatch(/^Sections/);

    for (const file of ["intrigues", "notes_intention"] as const) {
      act(() => book.store.setCurrentFile(file));
      // The file shown is the first one found; the manuscript's parts wait, hidden, as they were.
      expect(label()).not.toMatch(/^Sections/);
      expect([hidden(tree), hidden(preview)]).toEqual([true, true]);
      expect(preview.textContent).toContain("Il pleuvait.");
      expect(preview.textContent).not.toContain("Notes.");
    }
    expect(document.querySelector(".preview-content")!.textContent).toContain("Notes.");

    act(() => book.store.setFileContent("livre", manuscript.replace("Il pleuvait.", "Il neigeait.")));
    act(() => book.store.setCurrentFile("livre"));
    expect(document.querySelector(".section-tree")).toBe(tree);
    expect(document.querySelector(".live-preview")).toBe(preview);
    expect([hidden(tree), hidden(preview)]).toEqual([false, false]);
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(preview.textContent).toContain("Il neigeait.");
  });

  it("stores preview options as they change", async () => {
    await showWorkspace();
    openOptions();
    fireEvent.click(screen.getByLabelText("Commentaires"));
    expect(JSON.parse(localStorage.getItem(PREVIEW_OPTIONS_KEY)!)).toMatchObject({ showComments: true, linkCharacters: true });
  });
});

describe("stored workspace settings", () => {
  it.each([
    ["nothing stored", null, { tree: 200, editor: 480 }],
    ["text that is not JSON", "{tree:", { tree: 200, editor: 480 }],
    ["values out of range", '{"tree": 12, "editor": 5000}', { tree: 140, editor: 1200 }],
    ["a partial value", '{"editor": 300}', { tree: 200, editor: 300 }],
  ])("column widths from %s", (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(EDITOR_COLUMNS_KEY, stored);
    expect(loadEditorColumns()).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(EDITOR_COLUMNS_KEY)!)).toEqual(expected);
  });

  it.each([
    ["nothing stored", null, { showTitleTags: false, showComments: false, characterOverlay: false, linkCharacters: true }],
    ["bad JSON", "[", { showTitleTags: false, showComments: false, characterOverlay: false, linkCharacters: true }],
    ["a stored object over the defaults", '{"showComments": true, "linkCharacters": false, "x": 1}', {
      showTitleTags: false,
      showComments: true,
      characterOverlay: false,
      linkCharacters: false,
    }],
  ])("preview options from %s", (_label, stored, expected) => {
    if (stored !== null) localStorage.setItem(PREVIEW_OPTIONS_KEY, stored);
    expect(loadPreviewOptions()).toEqual(expected);
  });
});
