import { describe, expect, it } from "vitest";
import { anchorOf, commitBlockEdit, headingWithTags } from "./previewEditing";
import { parsePreviewBlocks } from "../book/previewModel";

/**
 * The author's edit of the one line of `line`: the block's HTML as drawn, changed by `edit` the
 * way the page changes it (a blank typed at the end of a block arrives as a no-break space).
 */
function typedInto(line: string, edit: (html: string) => string): string {
  const text = `Avant.\n${line}\nAprès.`;
  const block = parsePreviewBlocks(text).find((candidate) => candidate.lineStart === 1)!;
  const result = commitBlockEdit(text, block, edit(block.innerHtml), anchorOf(text.split("\n"), 1, 1, text), block.innerHtml);
  if (result.kind !== "changed") throw new Error(`nothing written: ${result.kind}`);
  const lines = result.text.split("\n");
  expect([lines[0], lines[2], lines.length]).toEqual(["Avant.", "Après.", 3]);
  return lines[1];
}

const NBSP = "\u00a0";
const NNBSP = "\u202f";

describe("a line edited in the preview keeps every character the author did not type", () => {
  it.each([
    [
      "no-break spaces of French typography, words typed at the end",
      `Il dit${NBSP}: «${NBSP}Viens${NBSP}!${NBSP}» Puis rien.`,
      (html: string) => `${html}${NBSP}Essai 2.`,
      `Il dit${NBSP}: «${NBSP}Viens${NBSP}!${NBSP}» Puis rien. Essai 2.`,
    ],
    [
      "narrow no-break spaces, a word typed in the middle",
      `Vraiment${NNBSP}? Oui${NNBSP}! Bon.`,
      (html: string) => html.replace("Oui", "Oui bien"),
      `Vraiment${NNBSP}? Oui bien${NNBSP}! Bon.`,
    ],
    ["tabs", "Nom\tValeur\t\tFin", (html: string) => html.replace("Fin", "Fin ici"), "Nom\tValeur\t\tFin ici"],
    [
      "emphasis markers",
      "Un *mot* et /autre/ puis _souligné_ (/fin/).",
      (html: string) => html.replace("Un ", "Deux "),
      "Deux *mot* et /autre/ puis _souligné_ (/fin/).",
    ],
    [
      "links written otherwise than the page reads them back",
      "Voir [[gloss: Brume ]], [[ https://a.org ][ le site ]] et [[b.org][b.org]] ici.",
      (html: string) => html.replace(" ici.", " là-bas."),
      "Voir [[gloss: Brume ]], [[ https://a.org ][ le site ]] et [[b.org][b.org]] là-bas.",
    ],
    // The caret at the end of a block stands after its last character shown.
    ["blanks at the line's end", "Fin.   ", (html: string) => html.replace("Fin.", `Fin.${NBSP}Suite.`), "Fin. Suite.   "],
    ["blanks and no-break spaces in a row", `Un  deux${NBSP} trois`, (html: string) => html.replace("trois", "quatre"), `Un  deux${NBSP} quatre`],
    [
      "a word deleted beside a no-break space",
      `Titre${NBSP}: sous-titre et reste`,
      (html: string) => html.replace(" et reste", ""),
      `Titre${NBSP}: sous-titre`,
    ],
    [
      "a heading's no-break spaces and its tag group as written",
      `**\tFrontaux${NBSP}: os   :anat:crane:`,
      (html: string) => html.replace("os", "os et sinus"),
      `**\tFrontaux${NBSP}: os et sinus   :anat:crane:`,
    ],
    ["a nested item", `  + point${NBSP}: un`, (html: string) => html.replace("un", "deux"), `  + point${NBSP}: deux`],
    ["a task", `- todo relire${NBSP}!`, () => `relire vite${NBSP}!`, `- todo relire vite${NBSP}!`],
    // The page's caret cannot stand in the collapsed blanks at a block's start.
    ["text typed at the start of an indented paragraph", "\tRetrait.", (html: string) => html.replace("Retrait", "Un Retrait"), "\tUn Retrait."],
    [
      "a blank typed before a no-break space stays before it",
      `Il dit${NBSP}: oui`,
      (html: string) => html.replace("dit", "dit bien"),
      `Il dit bien${NBSP}: oui`,
    ],
    [
      "a word typed before a no-break space the engine made a plain blank meanwhile",
      `Il dit${NBSP}: «${NBSP}Viens`,
      (html: string) => html.replace(`dit${NBSP}:`, "dit bien :"),
      `Il dit bien${NBSP}: «${NBSP}Viens`,
    ],
    [
      "a word typed after the no-break space of a guillemet",
      `Il dit${NBSP}: «${NBSP}Viens`,
      (html: string) => html.replace(`«${NBSP}Viens`, "« Oui Viens"),
      `Il dit${NBSP}: «${NBSP}Oui Viens`,
    ],
    [
      "a word deleted with the blank before it keeps the no-break space after it",
      `Le mot bien${NBSP}: oui`,
      (html: string) => html.replace(" bien", ""),
      `Le mot${NBSP}: oui`,
    ],
    [
      "the engine's own no-break space beside the caret is no change",
      `Le mot${NBSP}: oui`,
      (html: string) => html.replace(`mot${NBSP}`, "motif "),
      `Le motif${NBSP}: oui`,
    ],
  ])("%s", (_label, line, edit, expected) => {
    expect(typedInto(line, edit)).toBe(expected);
  });

  it("keeps a byte-order mark before words typed at the start of the first line", () => {
    const text = "\ufeffPremière ligne.\nSuite.";
    const block = parsePreviewBlocks(text)[0];
    const result = commitBlockEdit(text, block, `Ma ${block.innerHtml}`, anchorOf(text.split("\n"), 0, 0, text), block.innerHtml);
    expect(result.kind === "changed" && result.text).toBe("\ufeffMa Première ligne.\nSuite.");
  });
});

describe("what the author types is written as typed, whatever blanks the page shows around it", () => {
  // The page's HTML after the keys, as the engine makes it: the blanks beside a key typed become
  // blanks or no-break spaces, a tab among them; `typed` is what the keys gave.
  it.each([
    ["a key right after a tab", "Avant\tapres (t1).", "Avant Yapres (t1).", "Y", "Avant\tYapres (t1)."],
    ["a key right before a tab", "Avant\tapres (t1).", "AvantY apres (t1).", "Y", "AvantY\tapres (t1)."],
    ["a key after a tab the page made a no-break space", "Avant\tapres (t1).", `Avant${NBSP}Yapres (t1).`, "Y", "Avant\tYapres (t1)."],
    ["words at the end of a heading's title, tabs before its tags", "** Scene deux (h2)\t\t:tag:", `Scene deux (h2)${NBSP}X2`, " X2", "** Scene deux (h2) X2\t\t:tag:"],
    ["a no-break space typed before a sign", "Il dit.", `Il dit.${NBSP}!`, `${NBSP}!`, `Il dit.${NBSP}!`],
    ["a blank typed at the end, shown as a no-break space", "Il dit.", `Il dit.${NBSP}!`, " !", "Il dit. !"],
    ["a narrow no-break space typed before a sign", "Elle répond.", `Elle répond.${NNBSP}?`, `${NNBSP}?`, `Elle répond.${NNBSP}?`],
    ["blanks and no-break spaces typed in one go", "Il dit", `Il dit${NBSP}:${NBSP}«${NBSP}oui${NBSP}»`, `${NBSP}: «${NBSP}oui${NBSP}»`, `Il dit${NBSP}: «${NBSP}oui${NBSP}»`],
  ])("%s", (_label, line, htmlAfter, typed, expected) => {
    const text = `Avant.\n${line}\nAprès.`;
    const block = parsePreviewBlocks(text).find((candidate) => candidate.lineStart === 1)!;
    const result = commitBlockEdit(text, block, htmlAfter, anchorOf(text.split("\n"), 1, 1, text), block.innerHtml, typed);
    expect(result.kind === "changed" && result.text.split("\n")[1]).toBe(expected);
  });
});

describe("a heading's tags changed through its badges", () => {
  it.each([
    ["a tag added keeps the title as written", `** Frontaux${NBSP}: os`, ["anat"], `** Frontaux${NBSP}: os :anat:`],
    ["the last tag removed gives the line back", `** Frontaux${NBSP}: os :anat:`, [], `** Frontaux${NBSP}: os`],
    ["a tag removed from a shared-colon run", "**\tTitre\t:a:b:", ["a"], "**\tTitre\t:a:"],
    ["blanks at the end stay at the end", "* Titre  ", ["x"], "* Titre :x:  "],
  ])("%s", (_label, line, tags, expected) => {
    const block = parsePreviewBlocks(line)[0];
    expect(headingWithTags(line, block, block.innerHtml, tags)).toBe(expected);
  });

  it("adding then removing a tag gives the line back byte for byte", () => {
    const line = `*** Bourse${NBSP}: «${NBSP}prêt${NBSP}»\t`;
    const added = headingWithTags(line, parsePreviewBlocks(line)[0], "", ["note"]);
    expect(headingWithTags(added, parsePreviewBlocks(added)[0], "", [])).toBe(line);
  });
});
