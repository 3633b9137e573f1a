// What the preview and the undo history keep from one keystroke to the next must not keep that
// keystroke's whole text alive. In both engines a slice of a long string may share the whole
// string's memory: the heap, counted after a full collection, shows what stays.
import { runInNewContext } from "node:vm";
import { getHeapStatistics, setFlagsFromString } from "node:v8";
import { describe, expect, it } from "vitest";
import { changeBetween } from "../book/edits/textChanges";
import { emptyHistory, recordEdit } from "../book/undoHistory";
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

describe("what edits keep of a long text", () => {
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
});
