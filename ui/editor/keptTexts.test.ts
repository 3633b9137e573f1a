// What the preview, the undo history, the book's store and the grammar issues keep from one
// keystroke to the next must not keep that keystroke's whole text alive. In both engines a slice of a long string may share the whole
// string's memory: the heap, counted after a full collection, shows what stays.
import { runInNewContext } from "node:vm";
import { getHeapStatistics, setFlagsFromString } from "node:v8";
import { ChangeSet } from "@codemirror/state";
import { describe, expect, it, vi } from "vitest";
import { BookStore } from "../book/bookStore";
import { applyChanges, changeBetween } from "../book/edits/textChanges";
import { FakeBookChannel } from "../book/testing/fakeBookChannel";
import { emptyHistory, recordEdit } from "../book/undoHistory";
import { chapterTitlesIn } from "../lang/grammar/checkRange";
import { checkGrammar, type GrammarIssue } from "../lang/grammar/grammarIssues";
import { setCommandChannel } from "../platform/commands";
import { BOOK_FILES } from "./testing/bookFixture";
import { PreviewParser } from "./previewParser";

setFlagsFromString("--expose-gc");
const collect = runInNewContext("gc") as () => void;

function heapUsed(): number {
  collect();
  collect();
  return getHeapStatistics().used_heap_size;
}

/** A manuscript of about `length` characters: paragraphs of one long line, a heading now and then. */
function manuscript(length: number): string {
  const lines: string[] = [];
  for (let n = 0, size = 0; size < length; n++) {
    const line = n % 40 === 0 ? `* Chapitre ${n}` : n % 2 === 1 ? "" : `Le vent soufflait sur la lande numéro ${n}, et la pluie tombait sur la ville endormie.`.repeat(6);
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

/** Each version of `text` after an edit at `edits` places spread over it, flat like an editor's. */
function* versions(text: string, edits: number, edit: (text: string, at: number) => string): Generator<string> {
  for (let k = 0; k < edits; k++) {
    const at = text.indexOf("\n", Math.floor(((k + 0.5) * text.length) / edits));
    text = edit(text, at);
    // A text the engine has read is one flat string, as every keystroke's text in the page is.
    text.indexOf("\u0000");
    yield text;
  }
}

const TEXT_LENGTH = 2_000_000;
const EDITS = 40;
// A whole text is TEXT_LENGTH bytes in a one-byte string: keeping one per edit would be EDITS of them.
const BOUND = 8 * TEXT_LENGTH;

// Long texts, built and collected many times over: slow on a busy machine.
describe("what edits keep of a long text", { timeout: 60_000 }, () => {
  it("the preview's parse after each edit keeps no version of the text before", () => {
    const parser = new PreviewParser();
    let text = manuscript(TEXT_LENGTH);
    parser.parse(text, {});
    const before = heapUsed();
    for (const next of versions(text, EDITS, (t, at) => `${t.slice(0, at)}x${t.slice(at)}`)) {
      text = next;
      parser.parse(text, {});
    }
    expect(heapUsed() - before).toBeLessThan(BOUND);
  });

  it("the undo steps of deletions keep the deleted words, not the texts they were cut from", () => {
    const history = emptyHistory();
    let text = manuscript(TEXT_LENGTH);
    const before = heapUsed();
    let now = 0;
    for (const next of versions(text, EDITS, (t, at) => t.slice(0, at - 30) + t.slice(at))) {
      recordEdit(history, changeBetween(text, next), text, (now += 5000));
      text = next;
    }
    expect(heapUsed() - before).toBeLessThan(BOUND);
  });

  it("the store keeps no whole text per key typed in a long manuscript shown whole", async () => {
    vi.useFakeTimers();
    const channel = new FakeBookChannel().install();
    const store = new BookStore();
    try {
      channel.book("/livres/long", { ...BOOK_FILES, "livre.org": manuscript(TEXT_LENGTH) });
      await store.openProject("/livres/long");
      store.setScopedHeadingLine(null);
      await vi.advanceTimersByTimeAsync(5000);
      // The test channel's log of calls is no part of the application.
      channel.calls.length = 0;
      const before = heapUsed();
      for (let k = 0; k < EDITS; k++) {
        const shown = store.content();
        const at = shown.indexOf("\n", Math.floor(((k + 0.5) * shown.length) / EDITS));
        const typed = ChangeSet.of([{ from: at, insert: "x" }], shown.length);
        const text = applyChanges(typed, shown);
        text.indexOf("\u0000");
        store.setEditorContent(text, at, typed, { revision: store.revisionOf("/livres/long/livre.org"), before: shown });
        // Each key a step of its own, some of them written meanwhile.
        await vi.advanceTimersByTimeAsync(1100);
        channel.calls.length = 0;
      }
      await vi.advanceTimersByTimeAsync(5000);
      channel.calls.length = 0;
      expect(channel.files.get("/livres/long/livre.org")).toBe(store.content());
      expect(heapUsed() - before).toBeLessThan(BOUND);
    } finally {
      store.dispose();
      setCommandChannel(null);
      vi.useRealTimers();
    }
  });

  it("grammar issues found in a part of each version keep their words, not the version", async () => {
    // The checker's answer: the first words of the part checked.
    setCommandChannel({
      invoke: async () => [{ line: 0, column: 0, length: 30, message: "m", short_message: "", replacements: [], rule_id: "r", issue_type: "style", context: "" }],
    });
    try {
      const kept: GrammarIssue[] = [];
      const text = manuscript(TEXT_LENGTH);
      const before = heapUsed();
      for (const next of versions(text, EDITS, (t, at) => `${t.slice(0, at)}x${t.slice(at)}`)) {
        // A part that begins with a paragraph, as the check of the lines around the caret does.
        const at = next.indexOf("\nLe vent", Math.floor(next.length / 2)) + 1;
        kept.push(...(await checkGrammar(next.slice(at, at + 4000), "fr")));
      }
      expect(kept.map((issue) => issue.text)).toEqual(Array(EDITS).fill("Le vent soufflait sur la lande"));
      expect(heapUsed() - before).toBeLessThan(BOUND);
    } finally {
      setCommandChannel(null);
    }
  });

  it("the chapters automatic checks covered keep their titles, not the version each was read from", () => {
    // The coverage adds the titles of the chapters each check looked at, one check per pause.
    const covered: string[] = [];
    const text = manuscript(TEXT_LENGTH);
    const before = heapUsed();
    for (const next of versions(text, EDITS, (t, at) => `${t.slice(0, at)}x${t.slice(at)}`)) {
      const line = next.slice(0, Math.floor(next.length / 2)).split("\n").length;
      covered.push(...chapterTitlesIn(next, line, line + 1));
    }
    expect(covered).toHaveLength(EDITS);
    expect(covered[0]).toMatch(/^Chapitre \d+$/);
    expect(heapUsed() - before).toBeLessThan(BOUND);
  });
});
