import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { TermMatcher } from "./termMatcher";

describe("TermMatcher", () => {
  it.each([
    ["overlapping and nested terms", ["marie", "mari", "arie", "rie"], "les maries", [true, true, true, true]],
    ["a term inside another's failed match", ["abcd", "bc"], "abce", [false, true]],
    ["repeated, empty and absent terms", ["jean", "", "jean", "paul"], "jeannot", [true, false, true, false]],
    ["characters no term uses reset the match", ["ab"], "a-b a b", [false]],
    ["astral characters", ["😀x"], "a😀x", [true]],
  ])("%s", (_label, terms, text, expected) => {
    expect(new TermMatcher(terms).presentIn(text)).toEqual(expected);
  });

  it("ignores case when asked, as a search of the lower-cased text would", () => {
    expect(new TermMatcher(["Élodie", "MAX", "zoé"], true).presentIn("ÉLODIE et max, pas Zoe")).toEqual([true, true, false]);
    expect(new TermMatcher(["Élodie"]).presentIn("élodie")).toEqual([false]);
  });

  it("agrees with a search for each term on its own", () => {
    const word = fc.string({ unit: fc.constantFrom("a", "b", "c", "é"), maxLength: 4 });
    fc.assert(
      fc.property(fc.array(word, { maxLength: 8 }), fc.string({ unit: fc.constantFrom("a", "b", "c", "é", " "), maxLength: 40 }), (terms, text) => {
        expect(new TermMatcher(terms).presentIn(text)).toEqual(terms.map((term) => term !== "" && text.includes(term)));
      }),
    );
  });
});
