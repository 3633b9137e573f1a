import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { BookFileIO } from "../edits/bookFileIO";
import { FakeBookChannel, writeOf } from "../testing/fakeBookChannel";
import { initialState, type BookState, type StoreHost } from "./bookState";
import { EditLedger } from "./editLedger";
import { HeldChanges } from "./heldChanges";
import { WriteQueue } from "./writeQueue";
import type { UnwrittenWrite } from "./writeOutcomes";

const LIVRE = "/livres/roman/livre.org";
const lines = (...words: string[]) => `${words.join("\n")}\n`;

let channel: FakeBookChannel;
let state: BookState;
let ledger: EditLedger;
let writes: WriteQueue;
/** Every list of unwritten files published. */
let published: (readonly UnwrittenWrite[])[];
const waiting = () => published.at(-1) ?? [];

beforeEach(() => {
  vi.useFakeTimers();
  channel = new FakeBookChannel().install();
  ledger = new EditLedger();
  published = [];
  const host: StoreHost = {
    state: () => state,
    apply: (change) => {
      if (change.kind === "set") {
        state = { ...state, ...change.patch };
        if (change.patch.unwrittenWrites) published.push(change.patch.unwrittenWrites);
      } else if (change.kind === "putText") state = { ...state, texts: new Map(state.texts).set(change.path, change.text) };
    },
    session: () => 0,
    fileLabel: () => "Livre",
  };
  writes = new WriteQueue({ host, io: new BookFileIO(), ledger, held: new HeldChanges(() => undefined), delayOf: () => 100 });
  const text = lines("LOG1", "* Chapitre un", "Il pleuvait.");
  channel.files.set(LIVRE, text);
  state = { ...initialState(), texts: new Map([[LIVRE, text]]) };
  ledger.readFromDisk(LIVRE, text);
});

afterEach(() => {
  writes.forget();
  setCommandChannel(null);
  vi.useRealTimers();
});

const typed = (text: string) => writes.store(LIVRE, text, { typed: true, delay: 100 });
const writesOfLivre = () => channel.calls.filter(writeOf(LIVRE)).length;

describe("a file another program keeps open for writing", () => {
  it("is not replaced behind it: the write waits, says why, and lands with its later lines once it is closed", async () => {
    channel.heldOpen.add(LIVRE);
    typed(lines("LOG1", "* Chapitre un", "Il pleuvait fort."));
    await vi.advanceTimersByTimeAsync(100);
    expect(channel.files.get(LIVRE)).toBe(lines("LOG1", "* Chapitre un", "Il pleuvait."));
    expect(waiting()).toEqual([{ path: LIVRE, file: "Livre", outcome: { kind: "putOff", reason: "heldOpen" } }]);

    // The logger writes its next line, then lets the file go; the author's words wait meanwhile,
    // shown once however often the write looks again.
    channel.files.set(LIVRE, lines("LOG1", "* Chapitre un", "Il pleuvait.", "LOG2"));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(published).toHaveLength(1);
    expect(channel.files.get(LIVRE)).toBe(lines("LOG1", "* Chapitre un", "Il pleuvait.", "LOG2"));
    channel.heldOpen.delete(LIVRE);
    await vi.advanceTimersByTimeAsync(5000);
    expect(channel.files.get(LIVRE)).toBe(lines("LOG1", "* Chapitre un", "Il pleuvait fort.", "LOG2"));
    expect(waiting()).toEqual([]);
    expect(writes.hasPending()).toBe(false);
  });

  it("is replaced with the author's word, for that write only", async () => {
    channel.heldOpen.add(LIVRE);
    typed(lines("LOG1", "* Chapitre un", "Il pleuvait fort."));
    await vi.advanceTimersByTimeAsync(100);
    // Without a wait to answer, the word is not taken.
    await writes.writeAnyway("/livres/roman/autre.org");
    await writes.writeAnyway(LIVRE);
    expect(channel.files.get(LIVRE)).toBe(lines("LOG1", "* Chapitre un", "Il pleuvait fort."));
    expect(waiting()).toEqual([]);

    const before = writesOfLivre();
    typed(lines("LOG1", "* Chapitre un", "Il pleuvait très fort."));
    await vi.advanceTimersByTimeAsync(100);
    expect(writesOfLivre()).toBe(before + 1);
    expect(channel.files.get(LIVRE)).toBe(lines("LOG1", "* Chapitre un", "Il pleuvait fort."));
    expect(waiting()).toEqual([{ path: LIVRE, file: "Livre", outcome: { kind: "putOff", reason: "heldOpen" } }]);
  });
});
