import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { subscribeToasts } from "../../platform/toasts";
import { BookStore } from "../bookStore";
import { changeBetween } from "../edits/textChanges";
import { FakeBookChannel } from "../testing/fakeBookChannel";

const ROOT = "/livres/roman";
const LIVRE = `${ROOT}/livre.org`;
const LINE = "Il pleuvait.";
const manuscript = (line: string) => ["#+title: Roman", "* Partie un", "** Chapitre 1", line, "** Chapitre 2", "Fin."].join("\n");
const BOOK = {
  "livre.org": manuscript(LINE),
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n",
  "notes_intention.org": "Notes.",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};
/** Long enough for the autosave, or for the look at the disk to find another program's edit and take it in. */
const WRITTEN = 1600;
const TAKEN_IN = 9000;

let channel: FakeBookChannel;
let store: BookStore;
let errors: string[];
let stopToasts: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-14T10:00:00"));
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
  errors = [];
  // Notices still on screen from an earlier test are not this test's.
  let seen: Set<number> | null = null;
  stopToasts = subscribeToasts((list) => {
    if (seen === null) {
      seen = new Set(list.map((toast) => toast.id));
      return;
    }
    for (const toast of list) {
      if (seen.has(toast.id)) continue;
      seen.add(toast.id);
      if (toast.kind === "error") errors.push(toast.text);
    }
  });
});

afterEach(() => {
  stopToasts();
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

/** The author's edit of the line, as the source editor hands it (its own change) or as the preview does (a whole text). */
function typeLine(path: "source editor" | "preview", line: string): void {
  const before = store.content();
  const after = before.replace(/^Il .*$/m, line);
  if (path === "source editor") store.setEditorContent(after, 0, changeBetween(before, after));
  else store.setEditorContent(after, 0, undefined, { revision: store.revisionOf(LIVRE), before });
}

describe("an undo or redo over words another program changed since", () => {
  const cases = [
    // The author typed two sentences; the other program wrote inside or over them.
    { name: "undo, the other program's words inside the author's", typed: "Il pleuvait. Il pleut.", undone: false, outside: "Il pleuvait. Il neige. Il pleut.", expected: null },
    { name: "undo, a word of the author's changed", typed: "Il pleuvait. Le chat dort.", undone: false, outside: "Il pleuvait. Le chien dort.", expected: null },
    { name: "undo, the other program's words just after", typed: "Il pleuvait. Il pleut.", undone: false, outside: "Il pleuvait. Il pleut. Il neige.", expected: "Il pleuvait. Il neige." },
    { name: "undo, the other program's words elsewhere on the line", typed: "Il pleuvait. Il pleut.", undone: false, outside: "Il pleuvait fort. Il pleut.", expected: "Il pleuvait fort." },
    // The author replaced a word and undid it; the other program then wrote there or beside it.
    { name: "redo, the word it replaces changed", typed: "Il neigeait.", undone: true, outside: "Il plevait.", expected: null },
    { name: "redo, the other program's word just before", typed: "Il neigeait.", undone: true, outside: "Il très pleuvait.", expected: "Il très neigeait." },
    { name: "redo, the other program's words elsewhere on the line", typed: "Il neigeait.", undone: true, outside: "Il pleuvait, dit-il.", expected: "Il neigeait, dit-il." },
  ];
  const paths = ["source editor", "preview"] as const;

  it.each(paths.flatMap((path) => cases.map((row) => ({ ...row, path }))))(
    "$name ($path): applied whole, or refused naming the line, never in pieces, on disk too",
    async ({ typed, undone, outside, expected, path }) => {
      channel.book(ROOT, BOOK);
      await store.openProject(ROOT);
      store.setScopedHeadingLine(null);
      typeLine(path, typed);
      await vi.advanceTimersByTimeAsync(WRITTEN);
      if (undone) {
        store.undo();
        await vi.advanceTimersByTimeAsync(WRITTEN);
      }
      channel.files.set(LIVRE, manuscript(outside));
      await vi.advanceTimersByTimeAsync(TAKEN_IN);
      expect(store.content()).toBe(manuscript(outside));

      if (undone) store.redo();
      else store.undo();
      await vi.advanceTimersByTimeAsync(WRITTEN);
      expect(store.content()).toBe(manuscript(expected ?? outside));
      expect(channel.files.get(LIVRE)).toBe(store.content());
      if (expected === null) {
        expect(errors).toEqual([expect.stringMatching(new RegExp(`^${undone ? "Redo" : "Undo"} refused: line 4 \\(“${outside}”\\)`))]);
        // The refused step is gone: the next one is the step before it, or none.
        expect(store.getState()[undone ? "canRedo" : "canUndo"]).toBe(false);
      } else {
        expect(errors).toEqual([]);
      }
    },
  );

  it("names the refused line as the author sees it: in a chapter shown alone, counted from the chapter's first line", async () => {
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    store.setScopedHeadingLine(null);
    typeLine("source editor", "Il pleuvait. Le chat dort.");
    await vi.advanceTimersByTimeAsync(WRITTEN);
    channel.files.set(LIVRE, manuscript("Il pleuvait. Le chien dort."));
    await vi.advanceTimersByTimeAsync(TAKEN_IN);
    // "** Chapitre 1" alone: its text is the editor's second line, as its margin and the preview say.
    store.setScopedHeadingLine(2);
    expect(store.scopeRange()?.startLine).toBe(2);
    store.undo();
    expect(errors).toEqual([expect.stringMatching(/^Undo refused: line 2 \(“Il pleuvait\. Le chien dort\.”\)/)]);
  });

  it("keeps the author's words of the other steps: those below a refused step still undo, where the text now stands", async () => {
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    store.setScopedHeadingLine(null);
    typeLine("source editor", "Il pleuvait. Le chat dort.");
    await vi.advanceTimersByTimeAsync(WRITTEN);
    typeLine("source editor", "Il pleuvait. Le chat dort. Il pleut.");
    await vi.advanceTimersByTimeAsync(WRITTEN);
    channel.files.set(LIVRE, manuscript("Il pleuvait. Le chat dort. Il neige. Il pleut."));
    await vi.advanceTimersByTimeAsync(TAKEN_IN);
    store.undo();
    expect(store.content()).toBe(manuscript("Il pleuvait. Le chat dort. Il neige. Il pleut."));
    store.undo();
    await vi.advanceTimersByTimeAsync(WRITTEN);
    expect(store.content()).toBe(manuscript("Il pleuvait. Il neige. Il pleut."));
    expect(channel.files.get(LIVRE)).toBe(store.content());
  });
});

