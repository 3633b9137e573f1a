// Changes of translation files asked by the translations view, against what the editor holds.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../platform/commands";
import { AUTOSAVE_DELAY_MS, BookStore, WATCH_INTERVAL_MS } from "./bookStore";
import { FakeBookChannel, readOf, writeOf } from "./testing/fakeBookChannel";
import { BOOK_FILES, ROOT } from "../editor/testing/bookFixture";

const EN = `${ROOT}/i18n/livre.en.org`;

let channel: FakeBookChannel;
let store: BookStore;

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
  channel.book(ROOT, { ...BOOK_FILES, "i18n/livre.en.org": "held\n" });
  await store.openProject(ROOT);
});

afterEach(() => {
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

const append = (line: string) => (latest: string | null) => `${latest ?? ""}${line}\n`;

describe("updateTranslationFile", () => {
  it("changes the file on disk from its latest text, one change after the other", async () => {
    channel.files.set(EN, "disk\n");
    const [a, b] = await Promise.all([store.updateTranslationFile(EN, append("a")), store.updateTranslationFile(EN, append("b"))]);
    expect(a).toBe("disk\na\n");
    expect(b).toBe("disk\na\nb\n");
    expect(channel.files.get(EN)).toBe("disk\na\nb\n");
  });

  it("starts from the editor's unsaved edits, lands them beside a change on disk, and writes nothing older", async () => {
    await store.setEditLang("en");
    store.setContent("held\nedited in the editor\n");
    channel.files.set(EN, "changed on disk\n");
    await store.updateTranslationFile(EN, append("unit"));
    expect(channel.files.get(EN)).toBe("changed on disk\nedited in the editor\nunit\n");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(channel.files.get(EN)).toBe("changed on disk\nedited in the editor\nunit\n");
    expect(store.getState().texts.get(EN)).toBe("changed on disk\nedited in the editor\nunit\n");
    expect(store.getState().isDirty).toBe(false);
    // The editor can take the view's change back, and only it: the other program's stays.
    store.undo();
    expect(store.getState().texts.get(EN)).toBe("changed on disk\nedited in the editor\n");
  });

  it("takes an outside change of a held file without unsaved edits, and the watch reports nothing", async () => {
    await store.setEditLang("en");
    await store.setEditLang(null);
    channel.files.set(EN, "from another program\n");
    await store.updateTranslationFile(EN, append("unit"));
    expect(channel.files.get(EN)).toBe("from another program\nunit\n");
    expect(store.getState().texts.get(EN)).toBe("from another program\nunit\n");
    await store.setEditLang("en");
    const reads = channel.callsOf("read_text_file").length;
    await vi.advanceTimersByTimeAsync(WATCH_INTERVAL_MS);
    expect(channel.callsOf("read_text_file").length).toBeGreaterThan(reads);
    expect(store.getState().texts.get(EN)).toBe("from another program\nunit\n");
  });

  it("gives a missing file as null and never writes over a file it could not read", async () => {
    const DE = `${ROOT}/i18n/livre.de.org`;
    const seen: (string | null)[] = [];
    await store.updateTranslationFile(DE, (latest) => (seen.push(latest), "new\n"));
    expect(seen).toEqual([null]);
    expect(channel.files.get(DE)).toBe("new\n");

    channel.fail(readOf(EN), "Lecture impossible : stream did not contain valid UTF-8");
    await expect(store.updateTranslationFile(EN, () => "over\n")).rejects.toMatch(/UTF-8/);
    expect(channel.callsOf("write_text_file").filter(writeOf(EN))).toEqual([]);
  });
});
