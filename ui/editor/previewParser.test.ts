import { describe, expect, it } from "vitest";
import type { Character } from "../book/org";
import { parsePreviewBlocks, type PreviewOptions } from "./previewModel";
import { PreviewParser } from "./previewParser";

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
