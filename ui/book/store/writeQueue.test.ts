import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { BookFileIO } from "../edits/bookFileIO";
import { FakeBookChannel, writeOf } from "../testing/fakeBookChannel";
import { AutosaveTimers } from "./autosave";
import { initialState, type BookState, type StoreHost } from "./bookState";
import { EditLedger } from "./editLedger";
import { HeldChanges } from "./heldChanges";
import { PathQueues } from "./pathQueues";
import { UndoHistories } from "./undoHistories";
import { WriteQueue } from "./writeQueue";

const NOTES = "/livres/roman/notes.org";
const lines = (...words: string[]) => `${words.join("\n")}\n`;

let channel: FakeBookChannel;
let state: BookState;
let ledger: EditLedger;
let autosave: AutosaveTimers;
let writes: WriteQueue;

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
    set: (patch) => {
      state = { ...state, ...patch };
    },
    putText: (path, text) => {
      state = { ...state, texts: new Map(state.texts).set(path, text) };
    },
    session: () => 0,
    takeHeldEdits: () => undefined,
    fileLabel: (path) => path,
  };
  const queues = new PathQueues();
  autosave = new AutosaveTimers({
    write: (path) => {
      writes.write(path, true).catch(() => undefined);
    },
    isDirty: (path) => ledger.isDirty(path),
    dirtyPaths: () => ledger.dirtyPaths(),
    delayOf: () => 100,
  });
  writes = new WriteQueue({ host, io: new BookFileIO(), ledger, queues, autosave, undo: new UndoHistories(), held: new HeldChanges(() => undefined) });
});

afterEach(() => {
  autosave.clear();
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
});
