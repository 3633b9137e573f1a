import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { BookStore } from "../bookStore";
import { BOOK_FILES, LIVRE, ROOT } from "../../editor/testing/bookFixture";
import { FakeBookChannel, writeOf } from "../testing/fakeBookChannel";

const NOTES = `${ROOT}/notes_intention.org`;
const MANUSCRIPT = "* Chapitre un\nIl pleuvait.\n";
const BOOK = { ...BOOK_FILES, "livre.org": MANUSCRIPT };
const OTHER = "/livres/autre";

let channel: FakeBookChannel;
let store: BookStore;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
});

afterEach(() => {
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

/** What `promise` comes to, the timers run meanwhile (a write waits for the file to settle). */
async function settled<T>(promise: Promise<T>): Promise<T | "still waiting"> {
  let result: { value: T } | null = null;
  void promise.then((value) => (result = { value }));
  for (let waited = 0; result === null && waited < 60_000; waited += 1000) await vi.advanceTimersByTimeAsync(1000);
  return result === null ? "still waiting" : (result as { value: T }).value;
}

describe("a book closed over what it could not write", () => {
  it("leaves nothing of it behind when opened again: no undo, no question, no edit waiting, no write retried", async () => {
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    await vi.advanceTimersByTimeAsync(3000);
    // The manuscript's write fails, and a view's change of the notes is held: another program
    // changed the very same line.
    channel.fail(writeOf(LIVRE), "Écriture impossible: Input/output error (os error 5)", 100);
    store.setContent("* Chapitre un\nIl pleuvait fort.\n");
    store.setFileContent("notes_intention", "mes notes");
    channel.files.set(NOTES, "notes changées ailleurs");
    await vi.advanceTimersByTimeAsync(1500);
    expect(store.getState()).toMatchObject({ canUndo: true, isDirty: true, heldChanges: [{ path: NOTES }], unwrittenWrites: [{ path: LIVRE }, { path: NOTES }] });

    expect(await store.closeProject({ discardPendingWrites: true })).toBe(true);
    expect(store.hasPendingWrites()).toBe(false);
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    const written = channel.writesTo(LIVRE).length;
    await vi.advanceTimersByTimeAsync(60_000);

    expect(store.getState()).toMatchObject({ canUndo: false, isDirty: false, heldChanges: [], unwrittenWrites: [], closing: null });
    expect(store.unwrittenFiles()).toEqual([]);
    expect(store.hasPendingWrites()).toBe(false);
    store.undo();
    expect(store.content()).toBe(MANUSCRIPT);
    expect(channel.writesTo(LIVRE)).toHaveLength(written);
  });

  it("ends the author's wait to close it: the book opened next is not closed when nothing is left to write", async () => {
    channel.book(ROOT, BOOK);
    await store.openProject(ROOT);
    // Another program keeps the manuscript open: its write waits, and the author chooses to wait too.
    channel.heldOpen.add(LIVRE);
    store.setContent("* Chapitre un\nIl pleuvait fort.\n");
    expect(await settled(store.closeProject())).toBe(false);
    expect(store.getState().closing).toMatchObject({ what: "book", canWait: true });
    store.answerClosing("wait");
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.getState().waitingToClose).toBe("book");

    // The book ends meanwhile without its writes (its folder was encrypted away), and another opens.
    expect(await store.closeProject({ discardPendingWrites: true })).toBe(true);
    channel.book(OTHER, BOOK);
    await store.openProject(OTHER);
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.getState()).toMatchObject({ project: { path: OTHER }, waitingToClose: null, closing: null });
  });
});
