import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readLayout } from "../book/org";
import { openBook, ROOT, type OpenBook } from "../editor/testing/bookFixture";
import { setUiLanguage } from "../i18n";
import { saveGrammarSettings } from "../lang/grammar/grammarSettings";
import { SHORTCUT_EVENT } from "../platform/shortcutEvents";
import { saveTheme } from "../platform/themes";
import { App } from "./App";

const MANUSCRIPT = "* Chapitre\nIl pleuvait.\n\nFin.\n";

let book: OpenBook;

async function settle(ms = 300): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

/** Waits for a view's code, which comes in on its first showing. */
async function loaded(selector: string): Promise<void> {
  for (let i = 0; i < 50 && !document.querySelector(selector); i++) {
    await vi.dynamicImportSettled();
    await settle(50);
  }
}

async function showEditor(): Promise<HTMLElement> {
  book = await openBook({ "livre.org": MANUSCRIPT }, <App />);
  act(() => book.store.setScopedHeadingLine(null));
  await loaded(".editor-workspace .preview-content [data-line-start]");
  return document.querySelector<HTMLElement>(".editor-workspace")!;
}

async function show(view: "editor" | "characters" | "dashboard") {
  act(() => book.store.setCurrentView(view));
  await loaded(`.${view === "editor" ? "editor-workspace" : `${view}-view`}`);
}

function hidden(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (node instanceof HTMLElement && node.style.display === "none") return true;
  }
  return false;
}

const fontSize = () => readLayout(book.store.getState().bookMetaContent).fontSize;

/** What the author does to the editor view from the keyboard, and whether it did anything. */
const KEYS: [string, () => void, () => unknown][] = [
  ["Ctrl++ (preview font size)", () => fireEvent.keyDown(window, { key: "+", ctrlKey: true }), fontSize],
  [
    "the comment shortcut",
    () => window.dispatchEvent(new CustomEvent(SHORTCUT_EVENT, { detail: { id: "insertComment" } })),
    () => book.text(),
  ],
];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"] });
  localStorage.clear();
  setUiLanguage("fr");
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(async () => {
  cleanup();
  await act(() => book.store.closeProject());
  vi.advanceTimersByTime(10_000);
  book?.close();
  vi.useRealTimers();
});

describe("the editor view while another view is shown", () => {
  it("stays drawn but hidden, and the same elements come back with it", async () => {
    const workspace = await showEditor();
    const block = workspace.querySelector("[data-line-start]");
    await show("characters");
    expect(document.querySelector(".characters-view")).toBeTruthy();
    expect(workspace.isConnected).toBe(true);
    expect(hidden(workspace)).toBe(true);
    // The page's first match of the editor's own controls is the view shown.
    expect(document.querySelector(".save-btn")!.closest(".top-bar")).toBeTruthy();
    await show("dashboard");
    await show("editor");
    expect(document.querySelector(".editor-workspace")).toBe(workspace);
    expect(workspace.querySelector("[data-line-start]")).toBe(block);
    expect(hidden(workspace)).toBe(false);
    expect(document.querySelector(".characters-view")).toBeNull();
  });

  it.each(KEYS)("does nothing on %s while hidden, and acts on it again once shown", async (_name, press, effect) => {
    await showEditor();
    await show("characters");
    const before = effect();
    act(press);
    await settle(50);
    expect(effect()).toEqual(before);
    await show("editor");
    act(press);
    await settle(50);
    expect(effect()).not.toEqual(before);
  });

  it("gives up the focus as it is hidden", async () => {
    const workspace = await showEditor();
    const button = workspace.querySelector<HTMLButtonElement>(".editor-top-bar button")!;
    button.focus();
    expect(document.activeElement).toBe(button);
    // A shortcut changes the view without moving the focus itself.
    await show("characters");
    expect(workspace.contains(document.activeElement)).toBe(false);
  });

  it("hands the words typed in the preview to the book as the author leaves it, before the typing pause", async () => {
    const workspace = await showEditor();
    const element = workspace.querySelector<HTMLElement>('[data-line-start="1"]')!;
    const editable = element.isContentEditable || element.getAttribute("contenteditable") === "true" ? element : element.querySelector<HTMLElement>('[contenteditable="true"]')!;
    fireEvent.focusIn(editable);
    editable.innerHTML = "Il neigeait.";
    fireEvent.input(editable);
    act(() => book.store.setCurrentView("characters"));
    expect(book.text()).toBe(MANUSCRIPT.replace("Il pleuvait.", "Il neigeait."));
  });

  it("shows the settings chosen in another view meanwhile: the theme and the automatic grammar check", async () => {
    const workspace = await showEditor();
    const optionButton = (text: string) => [...workspace.querySelectorAll("button")].find((button) => button.textContent?.startsWith(text))!;
    fireEvent.click(workspace.querySelector('[aria-label="Options d\'affichage"]')!);
    expect(optionButton("Correction auto").getAttribute("aria-pressed")).toBe("true");
    await show("characters");
    saveTheme("rose");
    saveGrammarSettings({ auto: false, languageToolUrl: "http://languagetool.example:8010" });
    await show("editor");
    expect(document.documentElement.getAttribute("data-theme")).toBe("rose");
    fireEvent.click(workspace.querySelector('.theme-picker [aria-label="Thème"]')!);
    expect(workspace.querySelector(".theme-picker-item.active")!.textContent).toBe("Rose bonbon");
    expect(optionButton("Correction auto").getAttribute("aria-pressed")).toBe("false");
  });

  it("goes with its book: the next one is drawn anew", async () => {
    const workspace = await showEditor();
    await show("characters");
    await act(() => book.store.closeProject());
    expect(workspace.isConnected).toBe(false);
    await act(() => book.store.openProject(ROOT));
    await show("editor");
    const again = document.querySelector(".editor-workspace");
    expect(again).toBeTruthy();
    expect(again).not.toBe(workspace);
  });
});
