// What became of a write (written, put off, held for the author's choice, failed), as a flush
// answers it and as closing the book and encrypting it away ask the author about it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n";
import { setCommandChannel } from "../platform/commands";
import { BookStore, type FlushReport, type WriteOutcome } from "./bookStore";
import { FakeBookChannel, writeOf } from "./testing/fakeBookChannel";
import { BOOK_FILES, LIVRE, ROOT } from "../editor/testing/bookFixture";

const NOTES = `${ROOT}/notes_intention.org`;
const TYPED = "* Chapitre un\nIl pleuvait fort.\n";

let channel: FakeBookChannel;
let store: BookStore;

beforeEach(async () => {
  vi.useFakeTimers();
  localStorage.clear();
  channel = new FakeBookChannel().install();
  store = new BookStore();
  channel.book(ROOT, { ...BOOK_FILES, "livre.org": "* Chapitre un\nIl pleuvait.\n", "notes_intention.org": "Notes.\n" });
  await store.openProject(ROOT);
});

afterEach(() => {
  store.dispose();
  setCommandChannel(null);
  vi.useRealTimers();
});

interface Case {
  outcome: WriteOutcome["kind"];
  /** The file the case edits, and what the disk holds of it before. */
  path: string;
  before: string;
  /** Makes the edit, and what keeps it from the disk. */
  arrange: () => void;
  /** How the file is named to the author. */
  file: string;
}

/** How a question names a file whose write waits for another program. */
const waiting = (file: string) => translate("closing.fileWaits", { file, reason: translate("writes.putOff.otherWriter") });
/** How a question names the file of a case. */
const named = ({ outcome, file }: Pick<Case, "outcome" | "file">) => (outcome === "putOff" ? waiting(file) : file);

const cases: Case[] = [
  {
    outcome: "written",
    path: LIVRE,
    before: "* Chapitre un\nIl pleuvait.\n",
    file: translate("files.livre"),
    arrange: () => store.setContent(TYPED),
  },
  {
    outcome: "putOff",
    path: LIVRE,
    before: "* Chapitre un\nIl pleuvait.\n",
    file: translate("files.livre"),
    arrange: () => {
      // Another program holds the file open for writing, and never lets it go here.
      channel.beingWritten.add(LIVRE);
      store.setContent(TYPED);
    },
  },
  {
    outcome: "held",
    path: NOTES,
    before: "Notes d'ailleurs.\n",
    file: translate("files.notes_intention"),
    arrange: () => {
      // A form's change of a line another program changed too: held until the author chooses.
      void store.setFileContentAgainst("notes_intention", "Notes.\n", "Mes notes.\n");
      channel.files.set(NOTES, "Notes d'ailleurs.\n");
    },
  },
  {
    outcome: "failed",
    path: LIVRE,
    before: "* Chapitre un\nIl pleuvait.\n",
    file: translate("files.livre"),
    arrange: () => {
      channel.fail(writeOf(LIVRE), "Écriture impossible: Input/output error (os error 5)", 100);
      store.setContent(TYPED);
    },
  },
];

/**
 * Lets the flush run to its end, however long its writes wait: a write put off waits its
 * patience, behind one that may be waiting already.
 */
async function settled<T>(promise: Promise<T>): Promise<PromiseSettledResult<T>> {
  let result: PromiseSettledResult<T> | null = null;
  promise.then(
    (value) => (result = { status: "fulfilled", value }),
    (reason: unknown) => (result = { status: "rejected", reason }),
  );
  for (let waited = 0; result === null && waited < 60_000; waited += 1000) await vi.advanceTimersByTimeAsync(1000);
  return result ?? { status: "rejected", reason: "still waiting after a minute" };
}

describe.each(cases)("a write that ends $outcome", ({ outcome, path, before, file, arrange }) => {
  const written = outcome === "written";

  it("is what the flush answers, and what the page shows", async () => {
    arrange();
    const flushed = await settled(store.flushPendingWrites());
    if (outcome === "failed") {
      expect(flushed).toMatchObject({ status: "rejected", reason: expect.stringContaining("Input/output error") });
    } else {
      const unwritten = written ? [] : [{ path, file, outcome: expect.objectContaining({ kind: outcome }) }];
      expect(flushed).toEqual({ status: "fulfilled", value: { unwritten } satisfies FlushReport });
    }
    expect(store.getState().unwrittenWrites.map((write) => write.outcome.kind)).toEqual(written ? [] : [outcome]);
    expect(store.unwrittenFiles()).toEqual(written ? [] : [named({ outcome, file })]);
    if (!written) expect(channel.files.get(path)).toBe(before);
  });

  it("closes the book only once written, or with the author's word", async () => {
    arrange();
    const closed = await settled(store.closeProject());
    expect(closed).toEqual({ status: "fulfilled", value: written });
    if (written) {
      expect(channel.files.get(LIVRE)).toBe(TYPED);
      return;
    }
    expect(store.getState().closing).toEqual({ what: "book", files: [named({ outcome, file })], canWait: outcome === "putOff" });
    expect(store.getState().project).not.toBeNull();
    // Staying keeps the book and the words; letting them go closes it without writing them.
    store.answerClosing("stay");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().project).not.toBeNull();
    expect(store.getState().closing).toBeNull();
    expect(await settled(store.closeProject())).toEqual({ status: "fulfilled", value: false });
    store.answerClosing("close");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().project).toBeNull();
    expect(channel.files.get(path)).toBe(before);
  });

  it("lets an encryption that deletes the book go on only once written, or with the author's word", async () => {
    arrange();
    let goOn: boolean | null = null;
    void store.settleBefore("encrypt").then((answer) => (goOn = answer));
    await vi.advanceTimersByTimeAsync(20_000);
    if (written) {
      expect(goOn).toBe(true);
      expect(store.getState().closing).toBeNull();
      return;
    }
    expect(goOn).toBeNull();
    expect(store.getState().closing).toEqual({ what: "encrypt", files: [named({ outcome, file })], canWait: outcome === "putOff" });
    store.answerClosing("stay");
    await vi.advanceTimersByTimeAsync(0);
    expect(goOn).toBe(false);
    expect(store.getState().project).not.toBeNull();
  });
});

it("shows a write put off within a few seconds, and writes it once the other program has finished", async () => {
  channel.beingWritten.add(LIVRE);
  store.setContent(TYPED);
  await vi.advanceTimersByTimeAsync(1500 + 3000);
  expect(store.getState().unwrittenWrites).toEqual([{ path: LIVRE, file: translate("files.livre"), outcome: { kind: "putOff", reason: "otherWriter" } }]);
  expect(store.getState().isDirty).toBe(true);
  channel.beingWritten.delete(LIVRE);
  await vi.advanceTimersByTimeAsync(20_000);
  expect(channel.files.get(LIVRE)).toBe(TYPED);
  expect(store.getState().unwrittenWrites).toEqual([]);
});

it("closes the book once the writes it waited for have landed, when the author chose to wait", async () => {
  channel.beingWritten.add(LIVRE);
  store.setContent(TYPED);
  const closed = await settled(store.closeProject());
  expect(closed).toEqual({ status: "fulfilled", value: false });
  store.answerClosing("wait");
  await vi.advanceTimersByTimeAsync(5000);
  expect(store.getState().waitingToClose).toBe("book");
  expect(store.getState().project).not.toBeNull();
  channel.beingWritten.delete(LIVRE);
  await vi.advanceTimersByTimeAsync(20_000);
  expect(channel.files.get(LIVRE)).toBe(TYPED);
  expect(store.getState().project).toBeNull();
});

it("keeps the window open over a write put off and asks, naming the file", async () => {
  channel.beingWritten.add(LIVRE);
  store.setContent(TYPED);
  let toldStillWorking = 0;
  const answer = await settled(store.beforeWindowCloses(() => toldStillWorking++));
  expect(answer).toEqual({ status: "fulfilled", value: "stay" });
  // The shell was kept waiting meanwhile, and is no longer once the page has answered.
  expect(toldStillWorking).toBeGreaterThan(0);
  const told = toldStillWorking;
  await vi.advanceTimersByTimeAsync(5000);
  expect(toldStillWorking).toBe(told);
  expect(store.getState().closing).toEqual({ what: "window", files: [waiting(translate("files.livre"))], canWait: true });
  expect(channel.files.get(LIVRE)).toBe("* Chapitre un\nIl pleuvait.\n");
});
