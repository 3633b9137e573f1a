import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { applyHunks, diffLines, followStretch, type LineHunk } from "./lineDiff";

/** Paragraphs separated by blank lines, as a book's file holds them. */
const book = (count: number, paragraph = (k: number) => `Paragraphe ${k}.`) =>
  Array.from({ length: count }, (_, k) => [paragraph(k), ""]).flat();

function expectWellFormed(a: readonly string[], b: readonly string[], hunks: LineHunk[]) {
  expect(applyHunks(a, hunks)).toEqual(b);
  for (const [k, hunk] of hunks.entries()) {
    expect(hunk.start <= hunk.end && hunk.end <= a.length).toBe(true);
    expect(hunk.end > hunk.start || hunk.lines.length > 0).toBe(true);
    // Neither overlapping nor touching the one before.
    if (k > 0) expect(hunk.start).toBeGreaterThan(hunks[k - 1].end);
  }
}

describe("the lines that differ", () => {
  it.each([
    { name: "same texts", a: ["a", "b"], b: ["a", "b"], hunks: [] },
    { name: "both empty", a: [], b: [], hunks: [] },
    { name: "a line changed", a: ["a", "b", "c"], b: ["a", "B", "c"], hunks: [{ start: 1, end: 2, lines: ["B"] }] },
    { name: "a line added at the start", a: ["a"], b: ["z", "a"], hunks: [{ start: 0, end: 0, lines: ["z"] }] },
    { name: "a line added at the end", a: ["a"], b: ["a", "z"], hunks: [{ start: 1, end: 1, lines: ["z"] }] },
    { name: "a line deleted", a: ["a", "b", "c"], b: ["a", "c"], hunks: [{ start: 1, end: 2, lines: [] }] },
    { name: "everything replaced", a: ["a", "b"], b: ["c"], hunks: [{ start: 0, end: 2, lines: ["c"] }] },
    {
      name: "two changes apart",
      a: ["a", "b", "c", "d", "e"],
      b: ["a", "B", "c", "d", "E"],
      hunks: [
        { start: 1, end: 2, lines: ["B"] },
        { start: 4, end: 5, lines: ["E"] },
      ],
    },
    {
      // Touching edits are one hunk: a change and an insertion right under it.
      name: "a change with a line added under it",
      a: ["a", "b", "c"],
      b: ["a", "B", "new", "c"],
      hunks: [{ start: 1, end: 2, lines: ["B", "new"] }],
    },
    {
      name: "lines moved",
      a: ["a", "b", "c", "d"],
      b: ["c", "d", "a", "b"],
      hunks: null,
    },
  ])("$name", ({ a, b, hunks }) => {
    const found = diffLines(a, b);
    expectWellFormed(a, b, found);
    if (hunks) expect(found).toEqual(hunks);
  });

  it("finds a changed paragraph among thousands of blank lines where it stands", () => {
    const a = book(3000);
    const b = [...a];
    b[2 * 1700] = "Paragraphe changé.";
    expect(diffLines(a, b)).toEqual([{ start: 3400, end: 3401, lines: ["Paragraphe changé."] }]);
  });

  it.each([
    { name: "a deleted paragraph", edit: (b: string[]) => b.splice(2 * 40, 2), hunk: { start: 80, end: 82, lines: [] } },
    { name: "a paragraph inserted", edit: (b: string[]) => b.splice(2 * 40, 0, "Nouveau.", ""), hunk: { start: 80, end: 80, lines: ["Nouveau.", ""] } },
    { name: "a blank line added", edit: (b: string[]) => b.splice(2 * 40 + 1, 0, ""), hunk: { start: 82, end: 82, lines: [""] } },
  ])("puts $name among blank lines as far down as it goes", ({ edit, hunk }) => {
    const a = book(100);
    const b = [...a];
    edit(b);
    expect(diffLines(a, b)).toEqual([hunk]);
  });

  it("gives a paste into the middle and a word changed elsewhere as two hunks", () => {
    const a = book(6000);
    const pasted = book(3000, (k) => `Collé ${k}.`);
    const b = [...a.slice(0, 6000), ...pasted, ...a.slice(6000)];
    b[200] = "Paragraphe 100, un mot changé.";
    expect(diffLines(a, b)).toEqual([
      { start: 200, end: 201, lines: ["Paragraphe 100, un mot changé."] },
      { start: 6000, end: 6000, lines: pasted },
    ]);
  });

  it("finds the change in texts with no unique line at all", () => {
    // Only blank lines and one repeated scene break: nothing to anchor on.
    const a = Array.from({ length: 400 }, (_, k) => (k % 5 === 4 ? "* * *" : ""));
    const b = [...a];
    b.splice(203, 0, "* * *");
    const hunks = diffLines(a, b);
    expectWellFormed(a, b, hunks);
    expect(hunks).toHaveLength(1);
    expect(hunks[0].end - hunks[0].start + hunks[0].lines.length).toBe(1);
  });

  it("still gives a correct answer when the texts differ too much to search", () => {
    // Two unrelated texts over a tiny alphabet: the search gives up and replaces the rest.
    const random = (seed: number) => () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) >> 16) & 3;
    const next = random(7);
    const a = Array.from({ length: 20000 }, () => ["", "x", "y", "z"][next()]);
    const b = Array.from({ length: 20000 }, () => ["", "x", "y", "z"][next()]);
    expectWellFormed(a, b, diffLines(a, b));
  });

  it("turns any text into any other, with well-formed hunks", () => {
    const line = fc.constantFrom("", "", "a", "b", "c", "* * *", "unique");
    fc.assert(
      fc.property(fc.array(line, { maxLength: 40 }), fc.array(line, { maxLength: 40 }), (a, b) => {
        expectWellFormed(a, b, diffLines(a, b));
      }),
      { numRuns: 500 },
    );
  });

  it("changes no more lines than a few edits need", () => {
    // A text with a few edits made to it: the diff must not be larger than those edits.
    const line = fc.constantFrom("", "a", "b", "* * *");
    const edit = fc.record({ at: fc.nat(), remove: fc.nat({ max: 2 }), add: fc.array(line, { maxLength: 2 }) });
    fc.assert(
      fc.property(fc.array(line, { minLength: 1, maxLength: 60 }), fc.array(edit, { maxLength: 3 }), (a, edits) => {
        const b = [...a];
        let budget = 0;
        for (const { at, remove, add } of edits) {
          b.splice(at % (b.length + 1), remove, ...add);
          budget += remove + add.length;
        }
        const hunks = diffLines(a, b);
        expectWellFormed(a, b, hunks);
        const changed = hunks.reduce((sum, hunk) => sum + hunk.end - hunk.start + hunk.lines.length, 0);
        expect(changed).toBeLessThanOrEqual(budget);
      }),
      { numRuns: 500 },
    );
  });
});

describe("a stretch of lines followed into a newer text", () => {
  // The stretch is "c" (or the empty place before "c") in a b c d e.
  const BEFORE = ["a", "b", "c", "d", "e"];
  it.each([
    { name: "untouched", after: BEFORE, length: 1, found: ["c"] },
    { name: "lines added above move it", after: ["a", "x", "y", "b", "c", "d", "e"], length: 1, found: ["c"] },
    { name: "a line added right above is not its own", after: ["a", "b", "x", "c", "d", "e"], length: 1, found: ["c"] },
    { name: "a line added right under is not its own", after: ["a", "b", "c", "x", "d", "e"], length: 1, found: ["c"] },
    { name: "lines deleted above move it", after: ["c", "d", "e"], length: 1, found: ["c"] },
    { name: "its line changed again", after: ["a", "b", "c O471", "d", "e"], length: 1, found: ["c O471"] },
    { name: "a change over its edge takes all that change's lines", after: ["a", "B", "C", "d", "e"], length: 1, found: ["B", "C"] },
    { name: "deleted with the line under it", after: ["a", "b", "e"], length: 1, found: [] },
    { name: "an empty place takes what was inserted there", after: ["a", "b", "x", "c", "d", "e"], length: 0, found: ["x"] },
    { name: "an empty place keeps out a line added under it", after: ["a", "b", "c", "x", "d", "e"], length: 0, found: [] },
  ])("follows a stretch of lines into a newer text: $name", ({ after, length, found }) => {
    const { at, length: now } = followStretch(diffLines(BEFORE, after), 2, length);
    expect(after.slice(at, at + now)).toEqual(found);
  });
});
