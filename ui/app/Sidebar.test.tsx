import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n";
import { BookProvider } from "../book/BookContext";
import { AUTOSAVE_DELAY_MS, BookStore } from "../book/bookStore";
import { FakeBookChannel } from "../book/testing/fakeBookChannel";
import { App } from "./App";
import { setCommandChannel } from "../platform/commands";
import { OPEN_BOOK_SEARCH_EVENT, SHORTCUTS_STORAGE_KEY } from "./shortcuts";
import { Toasts } from "../platform/Toasts";

const ROOT = "/livres/roman";
let channel: FakeBookChannel;
let store: BookStore;

async function openApp(): Promise<void> {
  channel.book(ROOT, {
    "livre.org": "* Un\ntexte\n",
    "intrigues.org": "",
    "personnages.org": "* Personnages\n** Ana\n** Bo\n",
    "notes_intention.org": "",
    "taches.org": "",
    "book_meta.org": "",
  });
  store = new BookStore();
  render(
    <BookProvider store={store}>
      <App />
      <Toasts />
    </BookProvider>,
  );
  await act(() => store.openProject(ROOT));
}

const viewButton = (id: string) => document.querySelector(`.sidebar [data-view="${id}"]`) as HTMLButtonElement;
const fileButton = (key: string) => document.querySelector(`.sidebar [data-file="${key}"]`) as HTMLButtonElement;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
});

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("sidebar", () => {
  it("marks the current view, and the current file only in the editor view", async () => {
    await openApp();
    expect(viewButton("editor").classList.contains("active")).toBe(true);
    expect(fileButton("livre").classList.contains("active")).toBe(true);

    act(() => fireEvent.click(viewButton("settings")));
    expect(viewButton("settings").classList.contains("active")).toBe(true);
    expect(viewButton("editor").classList.contains("active")).toBe(false);
    expect(fileButton("livre").classList.contains("active")).toBe(false);
    // A view's code loads the first time it is shown.
    await vi.waitFor(() => expect(document.querySelector(".settings-view")).not.toBeNull());

    act(() => fireEvent.click(fileButton("personnages")));
    expect(store.getState().currentFile).toBe("personnages");
    expect(viewButton("editor").classList.contains("active")).toBe(true);
    expect(fileButton("personnages").classList.contains("active")).toBe(true);
    expect(document.querySelector(".sidebar-stats")!.textContent).toContain(translate("sidebar.characterCount", { count: 2 }));
  });

  it("shows the unsaved mark from an edit until its write, keeping the element in place", async () => {
    await openApp();
    const badge = document.querySelector(".sidebar .dirty-badge") as HTMLElement;
    expect(badge.style.visibility).toBe("hidden");

    act(() => store.setContent("* Un\ntexte changé\n"));
    expect(badge.style.visibility).toBe("");
    expect(badge.textContent).toBe(translate("sidebar.unsaved"));

    await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS + 10));
    expect(channel.files.get(`${ROOT}/livre.org`)).toBe("* Un\ntexte changé\n");
    expect(document.querySelector(".sidebar .dirty-badge")).toBe(badge);
    expect(badge.style.visibility).toBe("hidden");
  });

  it("opens the search from another view in the editor, and the dialog from its shortcut", async () => {
    await openApp();
    act(() => fireEvent.click(viewButton("settings")));
    const searched = vi.fn();
    window.addEventListener(OPEN_BOOK_SEARCH_EVENT, searched);
    act(() => fireEvent.click(document.querySelector(".sidebar-search-btn")!));
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(store.getState().currentView).toBe("editor");
    expect(searched).toHaveBeenCalled();
    window.removeEventListener(OPEN_BOOK_SEARCH_EVENT, searched);

    expect(document.querySelector(".shortcuts-dialog")).toBeNull();
    act(() => void fireEvent.keyDown(window, { key: "?", altKey: true, shiftKey: true }));
    expect(document.querySelector(".shortcuts-dialog")).not.toBeNull();
  });

  it("shows the bindings saved last in the button titles", async () => {
    await openApp();
    const shortcutsButton = document.querySelector(".sidebar-shortcuts-btn")!;
    expect(shortcutsButton.getAttribute("title")).toBe("Alt + ?");
    act(() => fireEvent.click(shortcutsButton));
    act(() => fireEvent.click(document.querySelector('.shortcut-bind-btn[data-action="globalSearch"]')!));
    act(() => void fireEvent.keyDown(window, { key: "g", ctrlKey: true }));
    act(() => fireEvent.click(screen.getByText("Enregistrer")));
    expect(JSON.parse(localStorage.getItem(SHORTCUTS_STORAGE_KEY)!).globalSearch).toBe("Ctrl+g");
    expect(document.querySelector(".sidebar-search-btn")!.getAttribute("title")).toBe("Ctrl + g");
  });

  it("keeps the book open and shows the error when a pending write fails on a change of book", async () => {
    await openApp();
    act(() => store.setContent("* Un\ntexte modifié\n"));
    const livre = `${ROOT}/livre.org`;
    channel.fail((call) => call.name === "write_text_file" && call.args.path === livre, "Écriture impossible: No space left on device (os error 28)", 10);
    await act(async () => {
      fireEvent.click(document.querySelector(".sidebar-change-book")!);
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(store.getState().project).not.toBeNull();
    expect(document.querySelector(".toast-error")?.textContent).toContain("No space left on device");

    channel.fail((call) => call.name === "write_text_file" && call.args.path === livre, "", 0);
    // The failures left are used up by the retries; the next change of book writes for real.
    (channel as unknown as { failures: unknown[] }).failures.length = 0;
    await act(async () => {
      fireEvent.click(document.querySelector(".sidebar-change-book")!);
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(store.getState().project).toBeNull();
    expect(channel.files.get(livre)).toBe("* Un\ntexte modifié\n");
  });
});
