import { describe, expect, it } from "vitest";
import { settleVerdict, type FileLook } from "./fileSettling";

const BOOK = "* Chapitre un\nA.\n\nB.\n* Chapitre deux\nC.\n";
const HALF = BOOK.slice(0, 20);
const REWRITTEN = "* Chapitre un\nA, revu.\n\nB.\n* Chapitre deux\nC.\n";

/** A read at `at` ms of a file closed and last changed `changedAgoMs` before, its stamp `stamp`. */
const look = (text: string, changedAgoMs: number, { at = 10_000, stamp = "s1", beingWritten = false } = {}): FileLook => ({
  text,
  changedAgoMs,
  at,
  stamp,
  beingWritten,
});

describe("a read of a book file is taken once the file has settled", () => {
  it.each([
    { name: "rewritten and closed long ago", look: look(REWRITTEN, 5000), settled: true },
    { name: "grown, closed long ago", look: look(`${BOOK}D.\n`, 5000), settled: true },
    { name: "held open by a writer", look: look(REWRITTEN, 5000, { beingWritten: true }), settled: false },
    { name: "just changed", look: look(REWRITTEN, 200), settled: false },
    { name: "holding the known text, just written (by the store itself)", look: look(BOOK, 10), settled: true },
    { name: "holding the known text, but held open by a writer", look: look(BOOK, 5000, { beingWritten: true }), settled: false },
    { name: "emptied long ago, read once", look: look("", 60_000), settled: false },
    { name: "emptied, read twice alike", look: look("", 60_000), earlier: look("", 58_000, { at: 8000 }), settled: true },
    { name: "cut in half long ago, read once", look: look(HALF, 60_000), settled: false },
    { name: "cut in half, read twice alike, but lately", look: look(HALF, 2500), earlier: look(HALF, 500, { at: 8000 }), settled: false },
    { name: "cut in half, read twice alike, quiet long enough", look: look(HALF, 4500), earlier: look(HALF, 2500, { at: 8000 }), settled: true },
    { name: "cut in half, read twice, written between", look: look(HALF, 6000), earlier: look(HALF, 4000, { at: 8000, stamp: "s0" }), settled: false },
    { name: "grown again after it was found cut", look: look(REWRITTEN, 300), earlier: look("", 4000, { at: 8000, stamp: "s0" }), settled: false },
    { name: "stamped in the future, read once", look: look(REWRITTEN, -5000), settled: false },
    { name: "stamped in the future, read twice alike a moment apart", look: look(REWRITTEN, -4000), earlier: look(REWRITTEN, -5000, { at: 8800 }), settled: true },
    { name: "never read before, just made", look: look(BOOK, 100), known: null, settled: false },
    { name: "never read before, made long ago", look: look(BOOK, 9000), known: null, settled: true },
  ])("a file $name: settled $settled", ({ look, earlier, known, settled }) => {
    const verdict = settleVerdict(look, earlier, known === null ? undefined : BOOK);
    expect(verdict.settled).toBe(settled);
    if (!verdict.settled) expect(verdict.lookAgainInMs).toBeGreaterThan(0);
  });
});
