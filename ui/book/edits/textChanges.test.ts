import { ChangeSet } from "@codemirror/state";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { applyHunks } from "./lineDiff";
import { applyChanges, changeBetween, hunksOfChanges, invertChanges } from "./textChanges";

const text = fc.string({ unit: fc.constantFrom("a", "b", "\n", "* ", "é"), maxLength: 40 });

describe("the author's edits as changes", () => {
  it("finds the change between any two texts, takes it back, and names the lines it touches", () => {
    fc.assert(
      fc.property(text, text, (before, after) => {
        const change = changeBetween(before, after);
        expect([change.length, change.newLength]).toEqual([before.length, after.length]);
        expect(applyChanges(change, before)).toBe(after);
        expect(applyChanges(invertChanges(change, before), after)).toBe(before);
        // The lines it touches, applied on the text's lines, give the new text's lines.
        expect(applyHunks(before.split("\n"), hunksOfChanges(before, change, after)).join("\n")).toBe(after);
      }),
      { numRuns: 3000 },
    );
  });

  it.each([
    { name: "Enter and a line typed at the end of a line", from: 18, insert: "\nLigne tapée.", hunk: { start: 1, end: 1, lines: ["Ligne tapée."] } },
    { name: "a word typed inside a line", from: 7, insert: " fort", hunk: { start: 0, end: 1, lines: ["Le vent fort soufflait."] } },
    { name: "a whole line deleted with its break", from: 0, to: 19, insert: "", hunk: { start: 0, end: 1, lines: [] } },
  ])("takes $name as the lines it touches, and no more", ({ from, to, insert, hunk }) => {
    const base = "Le vent soufflait.\nSur la lande.";
    const change = ChangeSet.of([{ from, to: to ?? from, insert }], base.length);
    expect(hunksOfChanges(base, change, applyChanges(change, base))).toEqual([hunk]);
  });
});
