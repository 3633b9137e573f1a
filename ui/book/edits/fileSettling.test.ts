import { describe, expect, it } from "vitest";
import { settleVerdict, withSteadySince, type FileLook } from "./fileSettling";

const BOOK = "* Chapitre un\nA.\n\nB.\n* Chapitre deux\nC.\n";
const HALF = BOOK.slice(0, 20);
const REWRITTEN = "* Chapitre un\nA, revu.\n\nB.\n* Chapitre deux\nC.\n";
/** Its first chapter rewritten, and the rest not written yet (or deleted). */
const HEAD_REWRITTEN = "* Chapitre un\nA, revu.\n\nB.\n";
/** The same cut inside a line. */
const HEAD_REWRITTEN_MID_LINE = "* Chapitre un\nA, revu.\n\nB.\n* Chapitre de";
/** Its last line rewritten: the end is there, changed. */
const END_REWRITTEN = "* Chapitre un\nA.\n\nB.\n* Chapitre deux\nC, revu.\n";

/** A read at `at` ms of a file closed and last changed `changedAgoMs` before, its stamp `stamp`. */
const look = (text: string, changedAgoMs: number, { at = 10_000, stamp = "s1", beingWritten = false, writersKnown = true } = {}): FileLook => ({
  text,
  changedAgoMs,
  at,
  stamp,
  beingWritten,
  writersKnown,
});
/** The same read of a file on a mount where nobody can tell who holds it open. */
const unknownWriters = (text: string, changedAgoMs: number, at = 10_000): FileLook => look(text, changedAgoMs, { at, writersKnown: false });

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
    { name: "its first chapter rewritten and the rest gone, read once", look: look(HEAD_REWRITTEN, 60_000), settled: false },
    { name: "its first chapter rewritten and the rest gone, read twice alike but lately", look: look(HEAD_REWRITTEN, 3000), earlier: look(HEAD_REWRITTEN, 1000, { at: 8000 }), settled: false },
    { name: "its first chapter rewritten and cut inside a line, read once", look: look(HEAD_REWRITTEN_MID_LINE, 60_000), settled: false },
    { name: "its first chapter rewritten and the rest gone, read twice alike, quiet long enough", look: look(HEAD_REWRITTEN, 4500), earlier: look(HEAD_REWRITTEN, 2500, { at: 8000 }), settled: true },
    { name: "its last line rewritten, closed long ago", look: look(END_REWRITTEN, 5000), settled: true },
    { name: "on a mount that cannot tell its writers, changed long ago by its clock, read once", look: unknownWriters(REWRITTEN, 60_000), settled: false },
    { name: "on a mount that cannot tell its writers, read twice alike a moment apart", look: unknownWriters(REWRITTEN, 60_000), earlier: unknownWriters(REWRITTEN, 58_000, 8000), settled: false },
    { name: "on a mount that cannot tell its writers, read twice alike long enough apart", look: unknownWriters(REWRITTEN, 60_000), earlier: unknownWriters(REWRITTEN, 56_000, 5500), settled: true },
    { name: "on a mount that cannot tell its writers, its first half only, read twice alike a moment apart", look: unknownWriters(HALF, 3000), earlier: unknownWriters(HALF, 500, 7500), settled: false },
    { name: "on a mount that cannot tell its writers, holding the known text", look: unknownWriters(BOOK, 10), settled: true },
    { name: "never read before, just made", look: look(BOOK, 100), known: null, settled: false },
    { name: "never read before, on a mount that cannot tell its writers, read once", look: unknownWriters(BOOK, 9000), known: null, settled: false },
    { name: "never read before, made long ago", look: look(BOOK, 9000), known: null, settled: true },
  ])("a file $name: settled $settled", ({ look, earlier, known, settled }) => {
    const verdict = settleVerdict(look, earlier, known === null ? undefined : BOOK);
    expect(verdict.settled).toBe(settled);
    if (!verdict.settled) expect(verdict.lookAgainInMs).toBeGreaterThan(0);
  });
});

describe("how long a file has stayed as read", () => {
  it("counts from the first of the reads that found it the same, however often it was read since", () => {
    const reads = [0, 1000, 3000, 4200].map((at) => look(REWRITTEN, 60_000 + at, { at, writersKnown: false }));
    let earlier: FileLook | undefined;
    const verdicts = reads.map((read) => {
      const steady = withSteadySince(read, earlier);
      const verdict = settleVerdict(steady, earlier, BOOK);
      earlier = steady;
      return verdict.settled;
    });
    expect(verdicts).toEqual([false, false, false, true]);
    // A change between two reads starts the count again.
    const changed = withSteadySince(look(BOOK.replace("C.", "C, revu."), 60_000, { at: 5000, stamp: "s2", writersKnown: false }), earlier);
    expect(changed.steadySince).toBe(5000);
    expect(settleVerdict(changed, earlier, BOOK).settled).toBe(false);
  });
});
