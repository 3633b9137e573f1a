import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n";
import { BookProvider, useBook, useBookStore, type OpenBook } from "../book/BookContext";
import type { BookStore } from "../book/bookStore";
import { FakeBookChannel, writeOf } from "../book/testing/fakeBookChannel";
import { App } from "./App";
import { useOpenBookEncryption } from "../publish/openBookEncryption";
import { dispatchShortcut as sendShortcutAction, OPEN_BOOK_SEARCH_EVENT, SHORTCUT_EVENT } from "../platform/shortcutEvents";
import { setCommandChannel } from "../platform/commands";
import { Root } from "./Root";
import { showToast } from "../platform/toasts";
import { Toasts } from "../platform/Toasts";

const ROOT = "/livres/roman";

let channel: FakeBookChannel;
let book: OpenBook;
let bookStore: BookStore;
let encryption: ReturnType<typeof useOpenBookEncryption>;

function Probe() {
  book = useBook();
  bookStore = useBookStore();
  encryption = useOpenBookEncryption();
  return null;
}

async function renderWithBook(): Promise<void> {
  channel.book(ROOT, {
    "livre.org": "* Un\ntexte\n",
    "intrigues.org": "",
    "personnages.org": "",
    "notes_intention.org": "",
    "taches.org": "",
    "book_meta.org": "",
  });
  render(
    <BookProvider>
      <App />
      <Probe />
      <Toasts />
    </BookProvider>,
  );
  await act(() => bookStore.openProject(ROOT));
}

async function elapse(ms: number): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
});

afterEach(() => {
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("application frame", () => {
  it("shows the start screen and toasts without a book, and lets no shortcut act", async () => {
    render(<Root />);
    expect(screen.getByRole("heading", { name: translate("opener.title") })).toBeTruthy();
    act(() => {
      showToast("Bonjour", "success");
    });
    expect(screen.getByText("Bonjour").className).toBe("toast toast-success");
    const theme = document.documentElement.getAttribute("data-theme");
    act(() => sendShortcutAction("themeCycle"));
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    await elapse(5000);
  });

  it("shows the save bar outside the editor, enabled only while something is pending", async () => {
    await renderWithBook();
    expect(document.querySelector(".app-shell")).toBeTruthy();
    expect(document.querySelector(".top-bar")).toBeNull();
    act(() => bookStore.setCurrentView("dashboard"));
    const save = screen.getByRole("button", { name: translate("common.save") }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    act(() => bookStore.setContent("* Un\nautre texte\n"));
    expect(save.disabled).toBe(false);
  });

  it("shows the error of a failed manual save", async () => {
    await renderWithBook();
    act(() => bookStore.setCurrentView("goals"));
    act(() => bookStore.setContent("* Un\nà sauver\n"));
    channel.fail(writeOf(`${ROOT}/livre.org`), "Écriture impossible: Read-only file system (os error 30)");
    fireEvent.click(screen.getByRole("button", { name: translate("common.save") }));
    await elapse(0);
    expect(screen.getByText("Écriture impossible: Read-only file system (os error 30)").className).toBe("toast toast-error");
  });

  it("shows the editor first for full-screen writing asked from another view, then passes the action on once", async () => {
    await renderWithBook();
    act(() => bookStore.setCurrentView("dashboard"));
    const seen: string[] = [];
    const listen = (event: Event) => seen.push((event as CustomEvent<{ id: string }>).detail.id);
    window.addEventListener(SHORTCUT_EVENT, listen);
    act(() => sendShortcutAction("toggleFullscreen"));
    expect(book.currentView).toBe("editor");
    await elapse(80);
    await elapse(200);
    window.removeEventListener(SHORTCUT_EVENT, listen);
    expect(seen).toEqual(["toggleFullscreen", "toggleFullscreen"]);
    expect(book.currentView).toBe("editor");
  });

  it("switches views, opens the book-wide search and cycles the theme on their shortcuts", async () => {
    await renderWithBook();
    act(() => sendShortcutAction("viewCharacters"));
    expect(book.currentView).toBe("characters");
    act(() => sendShortcutAction("viewEditor"));
    expect(book.currentView).toBe("editor");

    let searches = 0;
    const onSearch = () => searches++;
    window.addEventListener(OPEN_BOOK_SEARCH_EVENT, onSearch);
    act(() => sendShortcutAction("globalSearch"));
    window.removeEventListener(OPEN_BOOK_SEARCH_EVENT, onSearch);
    expect(searches).toBe(1);

    let themeEvents = 0;
    const onTheme = () => themeEvents++;
    window.addEventListener("theme-changed", onTheme);
    const before = document.documentElement.getAttribute("data-theme");
    act(() => sendShortcutAction("themeCycle"));
    window.removeEventListener("theme-changed", onTheme);
    expect(document.documentElement.getAttribute("data-theme")).not.toBe(before);
    expect(themeEvents).toBe(1);
  });

  it("saves every pending file from the save bar", async () => {
    await renderWithBook();
    act(() => bookStore.setCurrentView("characters"));
    act(() => bookStore.setFileContent("personnages", "* Alice\n"));
    fireEvent.click(screen.getByRole("button", { name: translate("common.save") }));
    await elapse(0);
    expect(channel.files.get(`${ROOT}/personnages.org`)).toBe("* Alice\n");
    expect(book.isDirty).toBe(false);
  });

  it("writes pending edits before an encryption, and closes without writing after one that removed the folder", async () => {
    await renderWithBook();
    act(() => bookStore.setContent("* Un\navant le chiffrement\n"));
    await act(() => encryption.beforeEncrypt());
    expect(channel.files.get(`${ROOT}/livre.org`)).toBe("* Un\navant le chiffrement\n");

    act(() => encryption.onEncrypted("/archives/roman.livre.age", false));
    expect(book.project).not.toBeNull();

    act(() => bookStore.setContent("* Un\naprès\n"));
    channel.files.clear();
    act(() => encryption.onEncrypted("/archives/roman.livre.age", true));
    await elapse(5000);
    expect(book.project).toBeNull();
    expect(channel.files.size).toBe(0);
  });

  it.each([
    ["cancelled", ".closing-stay", false],
    ["let go on", ".closing-close", true],
  ])("asks before an encryption that deletes the folder goes on over words another program keeps from the disk: %s", async (_answer, button, goesOn) => {
    await renderWithBook();
    const livre = `${ROOT}/livre.org`;
    channel.beingWritten.add(livre);
    act(() => bookStore.setContent("* Un\nretenu\n"));
    let outcome: unknown = null;
    void encryption.beforeEncrypt(true).then(
      () => (outcome = "encrypts"),
      (error: unknown) => (outcome = error),
    );
    await elapse(40_000);
    expect(outcome).toBeNull();
    const question = document.querySelector(".closing-question")!;
    expect(question.textContent).toContain(translate("closing.encrypt"));
    expect(question.textContent).toContain(translate("files.livre"));
    fireEvent.click(question.querySelector(button)!);
    await elapse(0);
    expect(outcome).toBe(goesOn ? "encrypts" : translate("closing.encryptCancelled"));
    expect(channel.files.get(livre)).toBe("* Un\ntexte\n");
  });

  it("holds autosave while an encryption runs: an edit made meanwhile waits for its end, or goes with a removed folder", async () => {
    await renderWithBook();
    const livre = `${ROOT}/livre.org`;
    let resume = (await act(() => encryption.beforeEncrypt())) as () => void;
    act(() => bookStore.setContent("* Un\npendant\n"));
    await elapse(5000);
    expect(channel.writesTo(livre)).toEqual([]);
    act(() => resume());
    await elapse(2000);
    expect(channel.writesTo(livre)).toEqual(["* Un\npendant\n"]);

    resume = (await act(() => encryption.beforeEncrypt())) as () => void;
    act(() => bookStore.setContent("* Un\nencore\n"));
    // Another folder removed by an encryption leaves the open book as it is.
    act(() => encryption.onEncrypted("/archives/autre.livre.age", true, "/livres/autre"));
    expect(book.project).not.toBeNull();
    channel.files.clear();
    act(() => encryption.onEncrypted("/archives/roman.livre.age", true, "/livres/"));
    act(() => resume());
    await elapse(5000);
    expect(channel.files.size).toBe(0);
  });
});
