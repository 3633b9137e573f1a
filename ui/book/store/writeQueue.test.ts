import { ChangeSet } from "@codemirror/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { BookFileIO } from "../edits/bookFileIO";
import { changeBetween } from "../edits/textChanges";
import { FakeBookChannel, writeOf } from "../testing/fakeBookChannel";
import { initialState, type BookState, type StoreHost } from "./bookState";
import { EditLedger } from "./editLedger";
import { HeldChanges } from "./heldChanges";
import type { UnwrittenWrite } from "./writeOutcomes";
import { WriteQueue } from "./writeQueue";

const NOTES = "/livres/roman/notes.org";
const lines = (...words: string[]) => `${words.join("\n")}\n`;

let channel: FakeBookChannel;
let state: BookState;
let ledger: EditLedger;
let writes: WriteQueue;
/** What the write queue last reported as not on disk. */
let unwritten: readonly UnwrittenWrite[];

/** The write queue alone, over a state that only holds texts. */
function openWith(path: string, text: string): void {
  channel.files.set(path, text);
  state = { ...initialState(), texts: new Map([[path, text]]) };
  ledger.readFromDisk(path, text);
}

beforeEach(() => {
  vi.useFakeTimers();
  channel = new FakeBookChannel().install();
  ledger = new EditLedger();
  const host: StoreHost = {
    state: () => state,
    apply: (change) => {
      if (change.kind === "set") {
        state = { ...state, ...change.patch };
        if (change.patch.unwrittenWrites) unwritten = change.patch.unwrittenWrites;
      } else if (change.kind === "putText") state = { ...state, texts: new Map(state.texts).set(change.path, change.text) };
    },
    session: () => 0,
    fileLabel: (path) => path,
  };
  unwritten = [];
  writes = new WriteQueue({ host, io: new BookFileIO(), ledger, held: new HeldChanges(() => undefined), delayOf: () => 100 });
});

afterEach(() => {
  writes.forget();
  setCommandChannel(null);
  vi.useRealTimers();
});

describe("the write queue", () => {
  it("lands edits typed during a write on the text that write put on disk, so a later outside change of other lines stays", async () => {
    openWith(NOTES, lines("un", "deux", "trois", "quatre", "cinq"));
    const release = channel.hold(writeOf(NOTES));
    writes.store(NOTES, lines("Un", "deux", "trois", "quatre", "cinq"), { typed: false, delay: 100 });
    await vi.advanceTimersByTimeAsync(100);
    // The first write is in flight; the author changes the same line again meanwhile.
    writes.store(NOTES, lines("UN", "deux", "trois", "quatre", "cinq"), { typed: false, delay: 100 });
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(channel.files.get(NOTES)).toBe(lines("Un", "deux", "trois", "quatre", "cinq"));
    channel.files.set(NOTES, lines("Un", "deux", "trois", "quatre", "CINQ"));
    await vi.advanceTimersByTimeAsync(100);
    expect(channel.files.get(NOTES)).toBe(lines("UN", "deux", "trois", "quatre", "CINQ"));
    expect(state.texts.get(NOTES)).toBe(lines("UN", "deux", "trois", "quatre", "CINQ"));
    expect([ledger.isDirty(NOTES), writes.hasPending()]).toEqual([false, false]);
  });

  it("writes every pending edit at once on request and reports each failure, leaving it pending", async () => {
    openWith(NOTES, lines("un"));
    writes.store(NOTES, lines("deux"), { typed: true, delay: 100_000 });
    channel.fail(writeOf(NOTES), "Écriture impossible: No space left on device (os error 28)");
    const results = await writes.writeAll(false);
    expect(results.map((result) => result.status)).toContain("rejected");
    expect([ledger.isDirty(NOTES), channel.files.get(NOTES)]).toEqual([true, lines("un")]);
    await vi.advanceTimersByTimeAsync(1500);
    expect(channel.files.get(NOTES)).toBe(lines("deux"));
  });

  it("reads a file again only once another program has finished writing it, never its first half", async () => {
    openWith(NOTES, lines("un", "deux"));
    writes.store(NOTES, lines("un", "deux", "abandonné"), { typed: true, delay: 100_000 });
    // Emptied and half written by another program, still held open.
    channel.beingWritten.add(NOTES);
    channel.files.set(NOTES, lines("UN"));
    let reloaded = false;
    void writes.reload(NOTES).then(() => (reloaded = true));
    await vi.advanceTimersByTimeAsync(3000);
    expect([reloaded, state.texts.get(NOTES)]).toEqual([false, lines("un", "deux", "abandonné")]);
    channel.files.set(NOTES, lines("UN", "DEUX"));
    channel.beingWritten.delete(NOTES);
    await vi.advanceTimersByTimeAsync(1000);
    expect([reloaded, state.texts.get(NOTES), ledger.isDirty(NOTES)]).toEqual([true, lines("UN", "DEUX"), false]);
    // The edits dropped no longer wait.
    expect(unwritten).toEqual([]);
  });

  it("reports what became of each write: put off while another program writes the file, then written, or failed", async () => {
    openWith(NOTES, lines("un"));
    channel.beingWritten.add(NOTES);
    writes.store(NOTES, lines("deux"), { typed: true, delay: 100 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(unwritten).toEqual([{ path: NOTES, file: NOTES, outcome: { kind: "putOff", reason: "otherWriter" } }]);
    channel.beingWritten.delete(NOTES);
    await vi.advanceTimersByTimeAsync(1000);
    expect([unwritten, channel.files.get(NOTES)]).toEqual([[], lines("deux")]);
    // The same queue's other door, a view's change made from the latest text.
    channel.fail(writeOf(NOTES), "Écriture impossible: Input/output error (os error 5)");
    await expect(writes.update(NOTES, () => lines("trois"))).rejects.toContain("os error 5");
    expect(unwritten).toEqual([{ path: NOTES, file: NOTES, outcome: { kind: "failed", error: expect.stringContaining("os error 5") } }]);
  });

  it("answers an update with the text written, the other program's edit made meanwhile merged in", async () => {
    openWith(NOTES, lines("un", "deux", "trois"));
    const written = await writes.update(NOTES, (latest) => {
      // Another program changes the last line between the update's read and its write.
      channel.files.set(NOTES, lines("un", "deux", "TROIS"));
      return latest!.replace("un", "UN");
    });
    expect(written).toBe(lines("UN", "deux", "TROIS"));
    expect(channel.files.get(NOTES)).toBe(written);
    expect(state.texts.get(NOTES)).toBe(written);
  });

  // The author's words on a line another program then changes: the change that came with them
  // was made on a text other than the one held (one without the other program's lines above, or
  // one that put the words a line higher). Merged by it, the typed line went to disk twice.
  const typedLine = "Inséré n21. O21 A43bc";
  const bookWith = (line: string, above = "Paragraphe 1.") => lines("* Chapitre un", "", above, "", line, "", "Paragraphe 2.");
  it.each([
    {
      made: "on a text without the lines another program had put above",
      change: () => {
        const shown = lines("* Chapitre un", "", typedLine, "", "Paragraphe 2.");
        return changeBetween(shown, shown.replace(typedLine, `${typedLine} A48bc`));
      },
    },
    {
      made: "at the end of the line above",
      change: () => ChangeSet.of({ from: bookWith(typedLine).indexOf("Paragraphe 1.") + "Paragraphe 1.".length, insert: " A48bc" }, bookWith(typedLine).length),
    },
  ])("writes the line the author typed on once, though the change handed with it was made $made", async ({ change }) => {
    openWith(NOTES, bookWith(typedLine));
    writes.store(NOTES, bookWith(`${typedLine} A48bc`), { typed: true, delay: 100, change: change() });
    channel.files.set(NOTES, bookWith(`${typedLine} O101`));
    await vi.advanceTimersByTimeAsync(100);
    expect(channel.files.get(NOTES)).toBe(bookWith(`${typedLine} A48bc`));
    expect(state.texts.get(NOTES)).toBe(channel.files.get(NOTES));
  });
});
