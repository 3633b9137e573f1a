import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { BookStore } from "../bookStore";
import { changeBetween } from "../edits/textChanges";
import { FakeBookChannel } from "../testing/fakeBookChannel";
import { WATCH_INTERVAL_MS } from "./outsideWatch";

const ROOT = "/livres/roman";
const LIVRE = `${ROOT}/livre.org`;
const manuscript = (line: string) => ["#+title: Roman", "* Partie un", "** Chapitre 1", line, "** Chapitre 2", "Fin."].join("\n");
const BOOK = {
  "livre.org": manuscript("Il pleuvait."),
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n",
  "notes_intention.org": "Notes.",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};
/** Long enough for the autosave to write. */
const WRITTEN = 1600;

let channel: FakeBookChannel;
let store: BookStore;
/** The next read of livre.org with its state answers what the disk held then, but only once `deliver` is called. */
let slowNextRead = false;
let deliver: (() => void) | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-14T10:00:00"));
  localStorage.clear();
  channel = new FakeBookChannel().install();
  setCommandChannel({
    invoke: (name: string, args: Record<string, unknown> = {}) => {
      const answer = channel.invoke(name, args);
      if (!slowNextRead || name !== "read_text_file" || !args.withState || args.path !== LIVRE) return answer;
      slowNextRead = false;
      return new Promise((resolve, reject) => {
        deliver = () => answer.then(resolve, reject);
      });
    },
  });
  store = new BookStore();
});

afterEach(() => {
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("the look at the disk", () => {
  it("never takes a read begun before the store's own write for another program's edit", async () => {
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    store.setScopedHeadingLine(null);
    // The look reads livre.org; its answer, the text before the author's words, comes late.
    slowNextRead = true;
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
    expect(deliver).not.toBeNull();

    const before = store.content();
    const typed = manuscript("Il pleuvait. Il pleut.");
    store.setEditorContent(typed, 0, changeBetween(before, typed));
    await vi.advanceTimersByTimeAsync(WRITTEN);
    expect(channel.files.get(LIVRE)).toBe(typed);

    deliver!();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.content()).toBe(typed);
    await vi.advanceTimersByTimeAsync(2 * WATCH_INTERVAL_MS);
    expect(store.content()).toBe(typed);
    expect(channel.files.get(LIVRE)).toBe(typed);
  });
});
