import { describe, expect, it } from "vitest";
import type { FileKey } from "../book/bookTypes";
import { MAX_HITS, searchableFile, searchBook, searchScore } from "./bookSearch";

describe("searchScore", () => {
  it.each([
    ["tempête", "La Tempête gronde", 3],
    ["  TEMPÊTE ", "tempête", 0],
    ["abc", "a-b--c", 1 + 2 + 3],
    ["abc", "a-b--cxyz", 6 + 0.03],
    ["a c", "xa b c", 2 + 2 + 2],
    ["abc", "acb", null],
    ["   ", "tout", null],
    ["une très longue requête", "court", null],
  ])("%j in %j -> %s", (query, text, score) => {
    const found = searchScore(query, text);
    if (score === null) expect(found).toBeNull();
    else expect(found).toBeCloseTo(score, 10);
  });

  it("ranks a scattered match near the start before a whole match far into the line", () => {
    expect(searchScore("orage", "o r a g e")!).toBeLessThan(searchScore("orage", `${"x".repeat(40)}orage`)!);
  });
});

const file = (key: FileKey, text: string) => searchableFile(key, key, text);

describe("searchBook", () => {
  it("orders by score, files then lines then pictures on equal scores, with column and excerpt", () => {
    const hits = searchBook(
      "Nuit",
      [file("livre", "* Chapitre\nnuit noire\n  La nuit tombe.  "), file("personnages", "nuit\nrien")],
      [{ path: "/b/inspirations/nuit.jpg", relative: "inspirations/nuit.jpg" }],
    );
    expect(hits.map((hit) => [hit.fileKey, hit.line, hit.column, hit.excerpt, hit.score])).toEqual([
      ["livre", 1, 0, "nuit noire", 0],
      ["personnages", 0, 0, "nuit", 0],
      ["livre", 2, 5, "La nuit tombe.", 5],
      ["image", 0, 0, "inspirations/nuit.jpg", 13],
    ]);
    expect(hits[3].imagePath).toBe("/b/inspirations/nuit.jpg");
  });

  it("keeps the 80 best of many matching lines and cuts excerpts to 160 characters", () => {
    const lines = Array.from({ length: 300 }, (_, k) => `${"x".repeat(300 - k)}mot ${"y".repeat(200)}`);
    const hits = searchBook("mot", [file("livre", lines.join("\n"))], []);
    expect(hits).toHaveLength(MAX_HITS);
    expect(hits[0].line).toBe(299);
    expect(hits.at(-1)!.line).toBe(300 - MAX_HITS);
    expect(hits.every((hit) => hit.excerpt.length === 160)).toBe(true);
  });

  it("finds the same as a sort of every match, the early drop of hopeless lines included", () => {
    const words = ["brume", "bateau", "brouillard", "rumeur", "abrupt", "ombre", "bûche"];
    const text = Array.from({ length: 2000 }, (_, k) => `${words[k % 7]} ${words[(k * 3) % 7]} ${"z".repeat(k % 50)}`).join("\n");
    const lines = text.split("\n");
    const everything = lines
      .map((line, k) => ({ line: k, score: searchScore("bru", line) }))
      .filter((hit) => hit.score !== null)
      .sort((a, b) => a.score! - b.score! || a.line - b.line)
      .slice(0, MAX_HITS);
    expect(searchBook("bru", [file("livre", text)], []).map((hit) => [hit.line, hit.score])).toEqual(everything.map((hit) => [hit.line, hit.score]));
  });

  it("splits and lowers a file once per text", () => {
    const first = searchableFile("taches", "t", "A\nB");
    expect(searchableFile("taches", "t", "A\nB").lowered).toBe(first.lowered);
    expect(searchableFile("taches", "t", "A\nC").lowered).toEqual(["a", "c"]);
  });

  it("finds nothing for a blank query", () => {
    expect(searchBook("  ", [file("livre", "  \n")], [])).toEqual([]);
  });
});
