// Another program saving a book file where it stands: emptied, then written in parts, held
// open all along. What a read finds meanwhile is never merged nor written over.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setCommandChannel } from "../platform/commands";
import { onNewToasts } from "../platform/testing/newToasts";
import { BookStore, WATCH_INTERVAL_MS } from "./bookStore";
import { FakeBookChannel, writeOf } from "./testing/fakeBookChannel";
import { BOOK_FILES, LIVRE, ROOT } from "../editor/testing/bookFixture";

const BOOK = "* Chapitre un\nIl pleuvait.\n* Chapitre deux\nElle attendait.\nFin.\n";
const THEIRS = BOOK.replace("Elle attendait.", "Elle attendait, ailleurs.");

let channel: FakeBookChannel;
let store: BookStore;
let toasts: string[];
let stopToasts: () => void;

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
  channel.book(ROOT, { ...BOOK_FILES, "livre.org": BOOK });
  await store.openProject(ROOT);
  toasts = [];
  stopToasts = onNewToasts((toast) => toasts.push(toast.text));
});

afterEach(() => {
  stopToasts();
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

it("puts the author's write off while another program writes the file in place, then lands it once on the whole text", async () => {
  store.setCurrentFile("livre");
  store.setContent(BOOK.replace("Il pleuvait.", "Il pleuvait fort."));
  // Opened for writing and emptied; a while later, half written.
  channel.beingWritten.add(LIVRE);
  channel.files.set(LIVRE, "");
  await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS + 500);
  channel.files.set(LIVRE, THEIRS.slice(0, 30));
  await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
  expect(channel.writesTo(LIVRE)).toEqual([]);
  expect(store.content()).toBe(BOOK.replace("Il pleuvait.", "Il pleuvait fort."));

  // The rest written and the file closed: the author's change lands on it, once.
  channel.files.set(LIVRE, THEIRS);
  channel.beingWritten.delete(LIVRE);
  await vi.advanceTimersByTimeAsync(2000);
  const both = THEIRS.replace("Il pleuvait.", "Il pleuvait fort.");
  expect(channel.writesTo(LIVRE)).toEqual([both]);
  expect(channel.files.get(LIVRE)).toBe(both);
  expect(store.content()).toBe(both);
  expect(store.getState().isDirty).toBe(false);
  expect(toasts.filter((text) => /impossible|écriture/i.test(text))).toEqual([]);
});

it("writes again shortly when another program opened the file between the read and the write", async () => {
  store.setCurrentFile("livre");
  store.setContent(`${BOOK}Suite.\n`);
  const refused = channel.hold(writeOf(LIVRE));
  await vi.advanceTimersByTimeAsync(1500);
  channel.beingWritten.add(LIVRE);
  refused();
  await vi.advanceTimersByTimeAsync(3000);
  expect(channel.files.get(LIVRE)).toBe(BOOK);
  channel.beingWritten.delete(LIVRE);
  await vi.advanceTimersByTimeAsync(2000);
  expect(channel.files.get(LIVRE)).toBe(`${BOOK}Suite.\n`);
  expect(toasts).toEqual([]);
});
