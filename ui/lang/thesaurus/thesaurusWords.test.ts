import { describe, expect, it } from "vitest";
import { categoryLabel, cleanThesaurusTerm, distinctTerms, isLookupWord, matchWordCase, popupPlacement, wordBoundsAt } from "./thesaurusWords";

const wordAt = (text: string, position: number) => {
  const bounds = wordBoundsAt(text, position);
  return bounds && text.slice(bounds.from, bounds.to);
};

describe("thesaurus words", () => {
  it.each([
    ["un porte-monnaie vide", 8, "porte-monnaie"],
    ["le --mot-- ici", 6, "mot"],
    ["l'éléphant", 5, "éléphant"],
    ["l'éléphant", 1, "l"],
    ["cafe\u0301 noir", 4, "cafe\u0301"],
    ["a 𝒜b c", 4, "𝒜b"],
    ["fin.", 3, "fin"],
    ["fin.", 4, null],
    ["deux  espaces", 5, null],
    ["---", 1, null],
  ])("in %j at %i the word is %j", (text, position, word) => {
    expect(wordAt(text, position)).toBe(word);
  });

  it.each([
    ["maison", true],
    ["123", false],
    ["", false],
    ["a".repeat(60), true],
    ["a".repeat(61), false],
    ["deux\nlignes", false],
  ])("%j is a word to look up: %s", (word, expected) => {
    expect(isLookupWord(word)).toBe(expected);
  });

  it.each([
    ["demeure (vieilli)", "MAISON", "DEMEURE"],
    ["demeure (vieilli)", "Maison", "Demeure"],
    ["demeure (vieilli)", "maison", "demeure"],
    ["avoir", "A", "Avoir"],
    ["étage", "Étages", "Étage"],
    ["(vieilli)", "Maison", ""],
    ["logis  (familier) (rare) ", "maison", "logis"],
  ])("%j for %j becomes %j", (term, word, expected) => {
    expect(matchWordCase(cleanThesaurusTerm(term), word)).toBe(expected);
  });

  it("shows categories without their brackets and terms once each", () => {
    expect([categoryLabel("-"), categoryLabel("(nom)"), categoryLabel("((x))"), categoryLabel("")]).toEqual([null, "nom", "(x)", ""]);
    expect(distinctTerms(["b", "a", "b", "c", "a"])).toEqual(["b", "a", "c"]);
  });

  it("places the pop-up below the anchor, or above it near the window's bottom, inside the window", () => {
    expect(popupPlacement(100, 100, 1440, 900)).toEqual({ left: 100, top: 106 });
    expect(popupPlacement(1400, 100, 1440, 900)).toEqual({ left: 1092, top: 106 });
    expect(popupPlacement(-20, 600, 1440, 900)).toEqual({ left: 8, top: 256 });
    expect(popupPlacement(10, 300, 1440, 600)).toEqual({ left: 10, top: 8 });
  });
});
