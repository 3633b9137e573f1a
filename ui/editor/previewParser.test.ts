import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Character } from "../book/org";
import { parsePreviewBlocks, type PreviewBlock, type PreviewOptions } from "../book/previewModel";
import { commonPrefixLength, commonSuffixLength, PreviewParser, type ParsedPreview } from "./previewParser";

const text = Array.from({ length: 1500 }, (_, i) =>
  i % 50 === 0 ? `* Chapitre ${i} :note:` : i % 7 === 0 ? "" : i % 11 === 0 ? "#+BEGIN_COMMENT" : i % 13 === 0 ? "#+END_COMMENT" : `Ligne ${i} de *Tom*.`,
).join("\n");
const tom: Character = { id: "t", name: "Tom", fields: {}, rawBlock: "", lineStart: 0, lineEnd: 0 };

describe("PreviewParser", () => {
  it.each<[string, PreviewOptions]>([
    ["plain", {}],
    ["export mode", { exportMode: true }],
    ["comments and characters", { showComments: true, characters: [tom], linkCharacters: true }],
  ])("parsed in many slices gives the blocks of one whole parse (%s)", (_label, options) => {
    const job = new PreviewParser().start(text, options);
    let slices = 1;
    let result = job.run(0);
    while (result === null) {
      slices++;
      result = job.run(0);
    }
    expect(slices).toBeGreaterThan(3);
    expect(result.blocks).toEqual(parsePreviewBlocks(text, options));
    expect([...result.headingLines]).toEqual(Array.from({ length: 30 }, (_, i) => i * 50));
  });

  it("hands back the same block objects for unchanged lines, and new ones where the text changed", () => {
    const parser = new PreviewParser();
    const first = parser.parse("* Titre\nUn.\nDeux.\nTrois.", {}).blocks;
    const second = parser.parse("* Titre\nUn.\nDeux !\nTrois.", {}).blocks;
    expect(second.map((block, i) => block === first[i])).toEqual([true, true, false, true]);
    expect(second[2].innerHtml).toBe("Deux !");
    // Another list of characters renders every line again; a block whose HTML stayed the same keeps its object.
    const third = parser.parse("* Titre\nUn.\nDeux !\nTrois.", { characters: [tom], linkCharacters: true }).blocks;
    expect(third.map((block, i) => block === second[i])).toEqual([true, true, true, true]);
    const fourth = parser.parse("Tom\nUn.", { characters: [tom], linkCharacters: true }).blocks;
    expect(fourth[0].innerHtml).toContain("char-mention");
  });

  it("keeps the unchanged blocks' objects when the parse after an edit runs in slices", () => {
    const long = Array.from({ length: 5000 }, (_, i) => `Ligne ${i}.`).join("\n");
    const parser = new PreviewParser();
    const first = parser.parse(long, {}).blocks;
    const job = parser.start(long.replace("Ligne 4321.", "Ligne changée."), {});
    let result = job.run(0);
    while (result === null) result = job.run(0);
    expect(result.blocks.filter((block, i) => block !== first[i]).map((block) => block.innerHtml)).toEqual(["Ligne changée."]);
  });
});

describe("PreviewParser after edits", () => {
  // Lines that change how the lines after them are cut: headings (author-only ones too),
  // comment and export blocks in any case, drawers, and plain lines.
  const LINES = [
    "* Chapitre :note:",
    "** COMMENT brouillon",
    "* Titre :title:",
    "#+BEGIN_COMMENT",
    "#+end_comment",
    "#+BEGIN_EXPORT html",
    "#+END_EXPORT",
    ":PROPERTIES:",
    ":ID: 1",
    ":END:",
    "- un point",
    "- TODO faire",
    "# note",
    "",
    "Texte de *Tom*.",
    "[[image.png]]",
    "Autre ligne.",
  ];
  const INSERTS = ["x", "\n", "* ", "#+BEGIN_COMMENT\n", "#+END_COMMENT", ":END:\n", ":PROPERTIES:\n", "\n\n", "Tom", "COMMENT "];
  const OPTIONS: PreviewOptions[] = [
    {},
    { exportMode: true },
    { showComments: true },
    { exportMode: true, showComments: true, characters: [tom], linkCharacters: true },
  ];
  const edit = fc.record({ at: fc.nat(), remove: fc.nat({ max: 40 }), insert: fc.constantFrom(...INSERTS), sliced: fc.boolean() });

  function parseIn(parser: PreviewParser, text: string, options: PreviewOptions, sliced: boolean): ParsedPreview {
    const job = parser.start(text, options);
    let result = job.run(sliced ? 0 : Infinity);
    while (result === null) result = job.run(0);
    return result;
  }

  it("gives after any edits the blocks and heading lines of a whole parse, the unchanged blocks' objects kept", () => {
    fc.assert(
      fc.property(
        fc.array(fc.constantFrom(...LINES), { maxLength: 80 }),
        fc.array(edit, { minLength: 1, maxLength: 8 }),
        fc.constantFrom(...OPTIONS),
        (lines, edits, options) => {
          // Points every three lines, so that short texts have many.
          const parser = new PreviewParser(3);
          let text = lines.join("\n");
          let before: PreviewBlock[] = parser.parse(text, options).blocks;
          for (const { at, remove, insert, sliced } of edits) {
            const from = at % (text.length + 1);
            text = text.slice(0, from) + insert + text.slice(from + remove);
            const result = parseIn(parser, text, options, sliced);
            expect(result.text).toBe(text);
            expect(result.blocks).toEqual(parsePreviewBlocks(text, options));
            expect([...result.headingLines].sort((a, b) => a - b)).toEqual(
              [...new PreviewParser().parse(text, options).headingLines].sort((a, b) => a - b),
            );
            const byId = new Map(before.map((block) => [block.id, block]));
            for (const block of result.blocks) {
              const old = byId.get(block.id);
              if (old && JSON.stringify(old) === JSON.stringify(block)) expect(block).toBe(old);
            }
            before = result.blocks;
          }
        },
      ),
      // Fixed runs in a fixed number: each edit costs three whole parses, and a busy machine
      // must only take longer over them.
      { numRuns: 150, seed: 53 },
    );
  });

  it("gives a job that ends after a later one the blocks of its own text", () => {
    const long = Array.from({ length: 3000 }, (_, i) => (i % 100 === 0 ? `* Chapitre ${i}` : `Ligne ${i}.`)).join("\n");
    const parser = new PreviewParser();
    parser.parse(long, {});
    const first = long.replace("Ligne 1001.", "Ligne 1001.\nNouvelle.");
    const slow = parser.start(first, {});
    expect(slow.run(0)).toBeNull();
    const second = long.replace("Ligne 2001.", "* Ailleurs");
    expect(parser.parse(second, {}).blocks).toEqual(parsePreviewBlocks(second));
    let result = slow.run(0);
    while (result === null) result = slow.run(0);
    expect(result.blocks).toEqual(parsePreviewBlocks(first));
  });

  it("moves the blocks and headings after lines added to a long text, and keeps the blocks before", () => {
    const long = Array.from({ length: 20000 }, (_, i) => (i % 100 === 0 ? `* Chapitre ${i}` : `Ligne ${i}.`)).join("\n");
    const parser = new PreviewParser();
    const first = parser.parse(long, {});
    const result = parser.parse(long.replace("Ligne 10001.", "Ligne 10001 modifiée.\nUne ligne de plus."), {});
    expect(result.blocks.length).toBe(first.blocks.length + 1);
    expect(result.blocks[10001].innerHtml).toBe("Ligne 10001 modifiée.");
    expect(result.blocks[10002]).toMatchObject({ id: "p-10002", innerHtml: "Une ligne de plus." });
    expect(result.blocks[20000]).toMatchObject({ id: "p-20000", lineStart: 20000, lineEnd: 20000, innerHtml: "Ligne 19999." });
    expect([result.headingLines.has(10100), result.headingLines.has(10101), result.headingLines.size]).toEqual([false, true, 200]);
    expect(result.blocks.slice(0, 10001).every((block, i) => block === first.blocks[i])).toBe(true);
  });
});

describe("common prefix and suffix", () => {
  it("finds the unchanged start and end of a text, long stretches included", () => {
    // Long enough for the doubling stretches to reach 32,768 characters and be cut at the end;
    // small enough, with a fixed number of fixed runs, for a busy machine.
    const long = "abcdefghij".repeat(6000);
    fc.assert(
      fc.property(fc.nat({ max: long.length }), fc.nat({ max: 3000 }), fc.string({ maxLength: 3 }), (at, remove, insert) => {
        const edited = long.slice(0, at) + insert + long.slice(at + remove);
        const prefix = commonPrefixLength(long, edited);
        const suffix = commonSuffixLength(long, edited, prefix);
        let slowPrefix = 0;
        while (slowPrefix < Math.min(long.length, edited.length) && long[slowPrefix] === edited[slowPrefix]) slowPrefix++;
        let slowSuffix = 0;
        const room = Math.min(long.length, edited.length) - slowPrefix;
        while (slowSuffix < room && long[long.length - 1 - slowSuffix] === edited[edited.length - 1 - slowSuffix]) slowSuffix++;
        expect([prefix, suffix]).toEqual([slowPrefix, slowSuffix]);
      }),
      { numRuns: 100, seed: 53 },
    );
  });
});
