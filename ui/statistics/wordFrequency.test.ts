import { describe, expect, it } from "vitest";
import { wordFrequency } from "./wordFrequency";

const counts = (text: string, limit?: number) => wordFrequency(text, limit).map(({ word, count }) => `${word}:${count}`);

describe("wordFrequency", () => {
  it.each([
    ["an apostrophe keeps a word whole, either apostrophe", "L'homme et l’homme.", ["l'homme:2"]],
    ["two-letter words and stop words never count", "Il a vu les gens, et elle aussi vu les gens.", ["gens:2", "aussi:1"]],
    ["forms of a word stay apart", "quelque quelques quelque", ["quelque:2", "quelques:1"]],
    ["letters beyond Latin, lower-cased", "ÉTÉ été Ελληνικά", ["ελληνικά:1"]],
    ["digits and hyphens split words", "arc-en-ciel abc123def", ["arc:1", "ciel:1", "abc:1", "def:1"]],
  ])("%s", (_label, text, expected) => {
    expect(counts(text)).toEqual(expected);
  });

  it("reads only the prose: headings, drawers, blocks and every #+ line are left out", () => {
    const text = [
      "#+title: Titre secret",
      "#+ANYTHING sans deux-points",
      "* Chapitre premier :tag:",
      ":PROPERTIES:",
      ":WORD_GOAL: 1000",
      ":CUSTOM_ID: cachette",
      ":END:",
      "  #+begin_comment",
      "invisible invisible",
      "  #+end_comment",
      "#+BEGIN_EXPORT html",
      "<div>balise</div>",
      "#+END_EXPORT",
      "Le chat voit le chat.",
      "#+BEGIN_COMMENT jamais fermé",
      "Fin chat",
    ].join("\n");
    expect(counts(text)).toEqual(["chat:3", "voit:1", "fin:1"]);
  });

  it("orders by count, ties by first appearance, and keeps the limit", () => {
    expect(counts("beta alpha gamma alpha gamma delta", 3)).toEqual(["alpha:2", "gamma:2", "beta:1"]);
  });
});

it("counts a word of letters beyond the basic plane as one word", () => {
  expect(wordFrequency("𝒜𝒷𝒸 𝒜𝒷𝒸 ab😀cd", 5)).toEqual([{ word: "𝒜𝒷𝒸", count: 2 }]);
});
