import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { applyHunks, type LineHunk } from "./lineDiff";
import { mergeLines, rebase, type ClashPolicy } from "./lineMerge";

const BASE = ["* Alice", "- Rôle: héroïne", "- Note: aime le thé", "- Note: déteste la pluie", "Fin."].join("\n");
const edit = (from: string, to: string) => BASE.replace(from, to);

describe("the author's text on another program's text", () => {
  it.each([
    { name: "nothing changed on disk", mine: edit("thé", "café"), theirs: BASE, merged: edit("thé", "café") },
    { name: "nothing changed here", mine: BASE, theirs: edit("Fin.", "Fin!"), merged: edit("Fin.", "Fin!") },
    {
      name: "other lines changed on each side",
      mine: edit("héroïne", "témoin"),
      theirs: edit("Fin.", "Fin, vraiment."),
      merged: edit("héroïne", "témoin").replace("Fin.", "Fin, vraiment."),
    },
    { name: "a line added at the end on disk", mine: edit("thé", "café"), theirs: `${BASE}\n- Note: ajoutée`, merged: `${edit("thé", "café")}\n- Note: ajoutée` },
    { name: "the same change on both sides", mine: edit("thé", "café"), theirs: edit("thé", "café"), merged: edit("thé", "café") },
    {
      name: "neighbouring lines changed on each side",
      mine: edit("thé", "café"),
      theirs: edit("pluie", "neige"),
      merged: edit("thé", "café").replace("pluie", "neige"),
    },
    {
      name: "a line added here where a line changed on disk",
      mine: edit("- Note: aime le thé", "- Note: nouvelle\n- Note: aime le thé"),
      theirs: edit("thé", "maté"),
      merged: edit("- Note: aime le thé", "- Note: nouvelle\n- Note: aime le maté"),
    },
    { name: "the very line changed on both sides", mine: edit("thé", "café"), theirs: edit("thé", "maté"), merged: null },
    // The other program's line is on disk already: it comes first.
    { name: "two different lines added at one place", mine: `${BASE}\nIci.`, theirs: `${BASE}\nLà.`, merged: `${BASE}\nLà.\nIci.` },
    { name: "the author's line deleted on disk", mine: edit("thé", "café"), theirs: BASE.replace("- Note: aime le thé\n", ""), merged: null },
  ])("$name", ({ mine, theirs, merged }) => {
    const result = mergeLines(BASE, mine, theirs);
    expect(result.ok ? result.text : null).toBe(merged);
  });

  it("with the author's lines kept where both changed the same ones, keeps the other program's changes of other lines", () => {
    const mine = edit("thé", "café");
    const theirs = edit("thé", "maté").replace("Fin.", "Fin, ailleurs.");
    expect(mergeLines(BASE, mine, theirs, "mine")).toEqual({ ok: true, text: edit("thé", "café").replace("Fin.", "Fin, ailleurs.") });
  });
});

const SHEETS = ["** Jeanne", "- âge: 30", "** Paul", "- âge: 40", ""];
const at = (start: number, end: number, ...lines: string[]): LineHunk => ({ start, end, lines });
const withHunks = (hunks: LineHunk[]) => applyHunks(SHEETS, hunks);

describe("the author's hunks on another program's text", () => {
  it.each([
    {
      name: "two insertions at one place: the other program's first",
      mine: [at(4, 4, "** Ici")],
      theirs: withHunks([at(4, 4, "** Là")]),
      lines: [...SHEETS.slice(0, 4), "** Là", "** Ici", ""],
    },
    {
      name: "the same insertion on both sides: once",
      mine: [at(2, 2, "** Marie")],
      theirs: withHunks([at(2, 2, "** Marie")]),
      lines: ["** Jeanne", "- âge: 30", "** Marie", "** Paul", "- âge: 40", ""],
    },
    {
      name: "an insertion at the start of the other's deletion",
      mine: [at(2, 4)],
      theirs: withHunks([at(2, 2, "** Marie")]),
      lines: ["** Jeanne", "- âge: 30", "** Marie", ""],
    },
    {
      name: "a field added under a field changed on the other side",
      mine: [at(3, 4, "- âge: 41")],
      theirs: withHunks([at(4, 4, "- alias: Polo")]),
      lines: ["** Jeanne", "- âge: 30", "** Paul", "- âge: 41", "- alias: Polo", ""],
    },
    {
      name: "neighbouring fields changed on each side",
      mine: [at(2, 3, "** Paulo")],
      theirs: withHunks([at(3, 4, "- âge: 41")]),
      lines: ["** Jeanne", "- âge: 30", "** Paulo", "- âge: 41", ""],
    },
    {
      // The author's two touching hunks give, together, the other program's one.
      name: "the same change split otherwise",
      mine: [at(2, 3, "** Paulo"), at(3, 4, "- âge: 41")],
      theirs: withHunks([at(2, 4, "** Paulo", "- âge: 41")]),
      lines: ["** Jeanne", "- âge: 30", "** Paulo", "- âge: 41", ""],
    },
  ])("$name: no clash", ({ mine, theirs, lines }) => {
    for (const policy of ["mine", "hold"] as const) {
      const result = rebase(SHEETS, mine, theirs, policy);
      expect(result).toMatchObject({ lines, held: [], overridden: [] });
      expect(applyHunks(theirs, result.pending)).toEqual(lines);
      expect(applyHunks(applyHunks(SHEETS, mine), result.outside)).toEqual(lines);
    }
  });

  const paulDeleted = [at(2, 4)];
  const aliasAdded = [at(4, 4, "- alias: Polo")];
  it.each([
    {
      name: "the author deleted Paul while a field was added under him",
      mine: paulDeleted,
      theirs: aliasAdded,
      kept: { lines: ["** Jeanne", "- âge: 30", ""], mine: [], theirs: ["** Paul", "- âge: 40", "- alias: Polo"] },
    },
    {
      // Typing, only the line typed comes back: the record may be on its way back whole
      // (another program writing the file in parts), and would then stand twice.
      name: "the author added a field under Paul while he was deleted",
      mine: aliasAdded,
      theirs: paulDeleted,
      kept: { lines: ["** Jeanne", "- âge: 30", "** Paul", "- âge: 40", "- alias: Polo", ""], mine: ["** Paul", "- âge: 40", "- alias: Polo"], theirs: [] },
      typed: { lines: ["** Jeanne", "- âge: 30", "- alias: Polo", ""], mine: ["- alias: Polo"] },
    },
    {
      name: "the same line changed",
      mine: [at(3, 4, "- âge: 41")],
      theirs: [at(3, 4, "- âge: 42")],
      kept: { lines: ["** Jeanne", "- âge: 30", "** Paul", "- âge: 41", ""], mine: ["- âge: 41"], theirs: ["- âge: 42"] },
    },
    {
      // A chain of overlapping hunks is one clash over the lines they cover together.
      name: "overlapping changes in a chain",
      mine: [at(0, 2, "** Jeanne D."), at(3, 4, "- âge: 41")],
      theirs: [at(1, 4, "- âge: 31", "** Paul R.", "- âge: 39")],
      kept: {
        lines: ["** Jeanne D.", "** Paul", "- âge: 41", ""],
        mine: ["** Jeanne D.", "** Paul", "- âge: 41"],
        theirs: ["** Jeanne", "- âge: 31", "** Paul R.", "- âge: 39"],
      },
    },
  ])("$name: a clash", ({ mine, theirs: theirHunks, kept, typed }) => {
    const theirs = withHunks(theirHunks);
    const mineText = applyHunks(SHEETS, mine);
    const start = Math.min(mine[0].start, theirHunks[0].start);

    const mineWins = rebase(SHEETS, mine, theirs, "mine");
    const mineWinsLines = typed?.lines ?? mineText;
    expect(mineWins.lines).toEqual(mineWinsLines);
    expect(mineWins.overridden).toEqual([{ mine: typed?.mine ?? kept.mine, theirs: kept.theirs }]);
    expect(mineWins.held).toEqual([]);
    expect(applyHunks(theirs, mineWins.pending)).toEqual(mineWinsLines);
    expect(applyHunks(mineText, mineWins.outside)).toEqual(mineWinsLines);
    if (!typed) expect(mineWins.outside).toEqual([]);

    const held = rebase(SHEETS, mine, theirs, "hold");
    expect(held.lines).toEqual(theirs);
    expect(held.pending).toEqual([]);
    expect(held.overridden).toEqual([]);
    expect(held.held).toEqual([{ at: start, baseStart: start, baseEnd: expect.any(Number), mine: kept.mine, theirs: kept.theirs }]);
    const [clash] = held.held;
    expect(held.lines.slice(clash.at, clash.at + clash.theirs.length)).toEqual(kept.theirs);
    // Never the field hung under the record above, but for the very line the author typed.
    if (!typed) expect(mineWins.lines.join("\n")).not.toContain("- âge: 30\n- alias: Polo");
    expect(held.lines.join("\n")).not.toContain("- âge: 30\n- alias: Polo");
  });

  it("keeps the author's other hunks and says where a held clash stands once lines were added above it", () => {
    const mine = [at(0, 1, "** Jeanne D."), at(3, 4, "- âge: 41")];
    const theirs = withHunks([at(1, 1, "- alias: Jo", "- ville: Rouen"), at(3, 4, "- âge: 42")]);
    const result = rebase(SHEETS, mine, theirs, "hold");
    expect(result.lines).toEqual(["** Jeanne D.", "- alias: Jo", "- ville: Rouen", "- âge: 30", "** Paul", "- âge: 42", ""]);
    expect(result.held).toEqual([{ at: 5, baseStart: 3, baseEnd: 4, mine: ["- âge: 41"], theirs: ["- âge: 42"] }]);
    expect(result.pending).toEqual([at(0, 1, "** Jeanne D.")]);
    expect(result.outside).toEqual([at(1, 1, "- alias: Jo", "- ville: Rouen")]);
  });

  it("lands a change after the 500th blank line where it was made, among a paste on disk", () => {
    const book = Array.from({ length: 1000 }, (_, k) => [`Paragraphe ${k}.`, ""]).flat();
    const pasted = Array.from({ length: 300 }, (_, k) => [`Collé ${k}.`, ""]).flat();
    const theirs = [...book.slice(0, 200), ...pasted, ...book.slice(200)];
    const result = rebase(book, [at(1100, 1101, "Paragraphe changé.")], theirs, "hold");
    const expected = [...theirs];
    expected[1100 + pasted.length] = "Paragraphe changé.";
    expect(result.lines).toEqual(expected);
    expect(result.pending).toEqual([at(1100 + pasted.length, 1101 + pasted.length, "Paragraphe changé.")]);
    expect(result.outside).toEqual([at(200, 200, ...pasted)]);
  });

  it("brings back only the lines typed in a chapter another program cut, never the chapter", () => {
    const book = ["* Chapitre 1", "p01", "p02", "* Chapitre 2", "p05", "p06", "p07", "* Chapitre 3", "p08", ""];
    // The author typed on p06 and added a line after p07; the other program rewrote p01 and
    // has written back only its first chapter so far.
    const mine = [at(5, 6, "p06 mot"), at(7, 7, "Ajout.")];
    const theirs = ["* Chapitre 1", "p01 revu", "p02"];
    const result = rebase(book, mine, theirs, "mine");
    expect(result.lines).toEqual(["* Chapitre 1", "p01 revu", "p02", "p06 mot", "Ajout."]);
    expect(result.overridden).toEqual([{ mine: ["p06 mot", "Ajout."], theirs: [] }]);
    expect(applyHunks(theirs, result.pending)).toEqual(result.lines);
    expect(applyHunks(applyHunks(book, mine), result.outside)).toEqual(result.lines);
  });

  it("refuses hunks out of order", () => {
    expect(() => rebase(SHEETS, [at(3, 4), at(1, 2)], SHEETS, "hold")).toThrow();
  });
});

/**
 * One side's random change of `base`: before each line, maybe lines inserted; each line kept,
 * deleted or replaced. Hunks touch where an insertion stands before a changed line, as the
 * author's may.
 */
const change = fc.array(
  fc.record({
    insert: fc.nat({ max: 2 }),
    line: fc.constantFrom("keep", "keep", "keep", "keep", "delete", "replace"),
    words: fc.array(fc.constantFrom("", "a", "b"), { minLength: 2, maxLength: 2 }),
  }),
  { minLength: 41, maxLength: 41 },
);

type Change = { insert: number; line: string; words: string[] }[];

function hunksOf(base: readonly string[], ops: Change, word: (op: Change[number], k: number) => string): LineHunk[] {
  const hunks: LineHunk[] = [];
  for (let i = 0; i <= base.length; i++) {
    const op = ops[i];
    if (op.insert > 0) hunks.push(at(i, i, ...Array.from({ length: op.insert }, (_, k) => word(op, k))));
    if (i < base.length && op.line !== "keep") hunks.push(at(i, i + 1, ...(op.line === "replace" ? [word(op, 1)] : [])));
  }
  return hunks;
}

// Fixed runs in a fixed number: the same work on every machine, a busy one only slower.
describe("any two changes merged", () => {
  // Every line either side wrote is unique, so that each can be looked for in the result.
  let serial = 0;
  const tagged = (tag: string) => () => `${tag}${serial++}`;

  it("keeps every line of both changes when nothing clashes, and no line of the other program's unnamed", () => {
    fc.assert(
      fc.property(fc.nat({ max: 40 }), change, change, (size, mineOps, theirOps) => {
        const base = Array.from({ length: size }, (_, k) => `base${k}`);
        const mine = hunksOf(base, mineOps, tagged("mine"));
        const theirHunks = hunksOf(base, theirOps, tagged("theirs"));
        const theirs = applyHunks(base, theirHunks);
        const written = (hunks: LineHunk[]) => hunks.flatMap((hunk) => hunk.lines);
        const results = Object.fromEntries((["mine", "hold"] as ClashPolicy[]).map((policy) => [policy, rebase(base, mine, theirs, policy)]));
        for (const result of Object.values(results)) {
          expect(applyHunks(theirs, result.pending)).toEqual(result.lines);
          if (result.held.length === 0) expect(applyHunks(applyHunks(base, mine), result.outside)).toEqual(result.lines);
        }
        const { mine: mineWins, hold } = results;
        // Whether there is a clash does not hang on the policy.
        expect(mineWins.overridden.length).toBe(hold.held.length);
        const overridden = new Set(mineWins.overridden.flatMap((clash) => clash.theirs));
        const held = new Set(hold.held.flatMap((clash) => clash.mine));
        // One assertion per side rather than one per line: the same check at a fraction of the cost.
        const theirsLost = written(theirHunks).filter(
          (line) => !hold.lines.includes(line) || (!mineWins.lines.includes(line) && !overridden.has(line)),
        );
        expect(theirsLost).toEqual([]);
        const mineLost = written(mine).filter(
          (line) => !mineWins.lines.includes(line) || (!hold.lines.includes(line) && !held.has(line)),
        );
        expect(mineLost).toEqual([]);
        if (hold.held.length === 0) expect(mineWins.lines).toEqual(hold.lines);
      }),
      { numRuns: 200, seed: 53 },
    );
  });

  it("stays consistent on texts of few distinct lines", () => {
    fc.assert(
      fc.property(fc.array(fc.constantFrom("", "a", "b"), { maxLength: 40 }), change, change, (base, mineOps, theirOps) => {
        const word = (op: Change[number], k: number) => op.words[k % 2];
        const mine = hunksOf(base, mineOps, word);
        const theirs = applyHunks(base, hunksOf(base, theirOps, word));
        for (const policy of ["mine", "hold"] as const) {
          const result = rebase(base, mine, theirs, policy);
          expect(applyHunks(theirs, result.pending)).toEqual(result.lines);
          if (result.held.length === 0) expect(applyHunks(applyHunks(base, mine), result.outside)).toEqual(result.lines);
          for (const clash of result.held) expect(result.lines.slice(clash.at, clash.at + clash.theirs.length)).toEqual(clash.theirs);
        }
      }),
      { numRuns: 400, seed: 53 },
    );
  });
});
