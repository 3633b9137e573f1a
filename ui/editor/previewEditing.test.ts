import { describe, expect, it } from "vitest";
import { anchorOf, commitBlockEdit, deleteBlock, followLine, imageLinkLine, pastedPlainText, spliceLines, splitOffset, type BlockAnchor } from "./previewEditing";
import { parsePreviewBlocks, type PreviewBlock } from "../book/previewModel";
import { caretThroughChange } from "./previewEditingDom";
import { applyChanges } from "../book/edits/textChanges";

/** The block drawn for a line of `text`, and the anchor captured when the author began on it. */
function blockOf(text: string, line: number): { block: PreviewBlock; anchor: BlockAnchor } {
  const block = parsePreviewBlocks(text).find((candidate) => candidate.lineStart === line);
  if (!block) throw new Error(`no block at line ${line}`);
  return { block, anchor: anchorOf(text.split("\n"), block.lineStart, block.lineEnd, text) };
}

const BOOK = [
  "* Chapitre",
  "Il pleuvait sur la ville.",
  "- premier point",
  "  + point imbriqué",
  "- todo acheter du pain",
  "**\tScène :nuit: :pluie:",
  "    Texte en retrait.",
  "",
  "Fin.",
].join("\n");

describe("commitBlockEdit", () => {
  it.each([
    ["a paragraph", 1, "Il <em>neigeait</em> sur la ville.", "Il /neigeait/ sur la ville."],
    ["a nested item keeps its indentation and bullet", 3, "point modifié", "  + point modifié"],
    ["a task keeps its keyword as written", 4, "acheter du lait", "- todo acheter du lait"],
    ["a heading keeps its stars, the blank after them and its tags", 5, "Aube", "**\tAube :nuit: :pluie:"],
    ["a heading emptied keeps its stars and tags", 5, "", "**\t :nuit: :pluie:"],
    ["an indented paragraph keeps its indentation", 6, "Autre texte.", "    Autre texte."],
    ["line breaks typed into a block never start a line (nor a heading)", 1, "Un<br>* Deux<div>** Trois</div>", "Un * Deux ** Trois"],
    ["an empty line typed into", 7, "Nouveau paragraphe", "Nouveau paragraphe"],
  ])("%s", (_label, line, html, expected) => {
    const { block, anchor } = blockOf(BOOK, line);
    const result = commitBlockEdit(BOOK, block.kind === "blank" ? { ...block, kind: "paragraph" } : block, html, anchor);
    expect(result.kind).toBe("changed");
    if (result.kind !== "changed") return;
    const before = BOOK.split("\n");
    const after = result.text.split("\n");
    expect(after).toHaveLength(before.length);
    // Exactly that line changed.
    expect(after.filter((text, i) => text !== before[i])).toEqual([expected]);
    expect(after[line]).toBe(expected);
    expect(result.anchor).toEqual({ lineStart: line, lines: [expected], within: result.text });
  });

  it("writes nothing when the block says what its line says", () => {
    const { block, anchor } = blockOf(BOOK, 3);
    expect(commitBlockEdit(BOOK, block, block.innerHtml, anchor).kind).toBe("unchanged");
  });

  it("follows its line when lines were added or removed above it", () => {
    const { block, anchor } = blockOf(BOOK, 1);
    const moved = "Une ligne de plus.\n" + BOOK;
    const result = commitBlockEdit(moved, block, "Il neigeait.", anchor);
    expect(result.kind === "changed" && result.text).toBe(moved.replace("Il pleuvait sur la ville.", "Il neigeait."));
    expect(result.kind === "changed" && result.anchor.lineStart).toBe(2);
  });

  it.each([
    ["its line was changed elsewhere", BOOK.replace("Il pleuvait", "Il tonnait")],
    ["its line is gone", BOOK.replace("Il pleuvait sur la ville.\n", "")],
    ["its line moved and now appears twice", "Il pleuvait sur la ville.\n" + BOOK],
    ["the text is another file", "* Personnages\n** Alice"],
  ])("is dropped, never written elsewhere, when %s", (_label, text) => {
    const { block, anchor } = blockOf(BOOK, 1);
    expect(commitBlockEdit(text, block, "Il neigeait.", anchor)).toEqual({ kind: "lost" });
  });

  it.each([
    ["words added at its end in the source editor", "Il pleuvait sur la ville. Le vent.", "Il pleuvait sur la ville. La pluie.", "Il pleuvait sur la ville. Le vent. La pluie."],
    ["another program's words at its end, the author's at its start", "Il pleuvait sur la ville. OUT1", "Elle pleuvait sur la ville.", "Elle pleuvait sur la ville. OUT1"],
  ])("lands on its line changed meanwhile by %s, where the two changed different words", (_label, theirs, typed, expected) => {
    const { block, anchor } = blockOf(BOOK, 1);
    const result = commitBlockEdit(BOOK.replace("Il pleuvait sur la ville.", theirs), block, typed, anchor);
    expect(result.kind === "changed" && result.text).toBe(BOOK.replace("Il pleuvait sur la ville.", expected));
  });

  it.each([
    ["lines were added above it", (line: string) => `Ajout.\nAjout.\n${BOOK.replace("Il pleuvait sur la ville.", line)}`],
    ["lines were removed above it", (line: string) => BOOK.replace("* Chapitre\n", "").replace("Il pleuvait sur la ville.", line)],
  ])("lands on its own line, changed meanwhile, when %s: never on the line now at its old place", (_label, texts) => {
    const { block, anchor } = blockOf(BOOK, 1);
    const result = commitBlockEdit(texts("Il pleuvait sur la ville. OUT1"), block, "Il pleuvait sur la ville. A41xyz", anchor);
    expect(result.kind === "changed" && result.text).toBe(texts("Il pleuvait sur la ville. OUT1 A41xyz"));
  });

  it("keeps the author's word whole when the author went on typing it where another program appended to the line", () => {
    const text = BOOK.replace("Il pleuvait sur la ville.", "Il pleuvait sur la ville. A7");
    const { block, anchor } = blockOf(text, 1);
    const result = commitBlockEdit(text.replace("ville. A7", "ville. A7 OUT1"), block, "Il pleuvait sur la ville. A76", anchor);
    expect(result.kind === "changed" && result.text).toBe(BOOK.replace("Il pleuvait sur la ville.", "Il pleuvait sur la ville. A76 OUT1"));
  });

  it("drops an edit of an empty line that moved: empty lines are everywhere", () => {
    const { block, anchor } = blockOf(BOOK, 7);
    expect(commitBlockEdit("\n" + BOOK, { ...block, kind: "paragraph" }, "Texte", anchor)).toEqual({ kind: "lost" });
  });
});

describe("deleteBlock", () => {
  const TEXT = ["* Un", ":PROPERTIES:", ":ID: 1", ":END:", "Texte un.", "** Sous", "Texte sous.", "* Deux", "Texte deux."].join("\n");
  const anchor = (line: number) => anchorOf(TEXT.split("\n"), line, line, TEXT);

  it.each([
    ["a heading's section, up to the next heading of its level", 0, "section", ["* Deux", "Texte deux."], 7],
    ["a sub-heading's section", 5, "section", ["* Un", ":PROPERTIES:", ":ID: 1", ":END:", "Texte un.", "* Deux", "Texte deux."], 2],
    ["a heading alone, with its property drawer", 0, "block", ["Texte un.", "** Sous", "Texte sous.", "* Deux", "Texte deux."], 4],
    ["the last section, to the end of the text", 7, "section", ["* Un", ":PROPERTIES:", ":ID: 1", ":END:", "Texte un.", "** Sous", "Texte sous."], 2],
    ["a paragraph", 4, "block", ["* Un", ":PROPERTIES:", ":ID: 1", ":END:", "** Sous", "Texte sous.", "* Deux", "Texte deux."], 1],
  ] as const)("removes %s", (_label, line, mode, expected, removed) => {
    const result = deleteBlock(TEXT, anchor(line), mode);
    expect(result?.text.split("\n")).toEqual(expected);
    expect(result?.removed).toBe(removed);
    expect(result?.start).toBe(line);
  });

  it("removes nothing when the block's line is no longer where the preview saw it", () => {
    expect(deleteBlock(TEXT.replace("Texte un.", "Texte changé."), anchor(4), "block")).toBeNull();
  });
});

describe("pasted text and image links", () => {
  it("turns pasted line breaks and tabs into blanks", () => {
    expect(pastedPlainText("un\r\ndeux\nтри\tquatre\rcinq")).toBe("un deux три quatre cinq");
  });

  it.each([
    ["/livres/roman/images/a.png", "[[images/a.png]]"],
    ["/ailleurs/photo.jpg", "[[/ailleurs/photo.jpg]]"],
    ["/livres/roman-bis/a.png", "[[/livres/roman-bis/a.png]]"],
    ["/ailleurs/photo[1].jpg", null],
    ["/ailleurs/a]]b.png", null],
  ])("links %s as %s", (path, expected) => {
    expect(imageLinkLine(path, "/livres/roman")).toBe(expected);
  });
});

describe("the caret of a focused block drawn again with another program's words", () => {
  it.each([
    ["words added before the caret move it along", "Paragraphe 10. A4", "Paragraphe 10. O5 A4", 17, 20],
    ["words appended after it leave it", "Paragraphe 10. A4", "Paragraphe 10. A4 O5", 17, 17],
    ["words removed before it move it back", "Un deux trois", "Un trois", 13, 8],
    ["a caret inside the changed words goes after the new ones", "Un deux trois", "Un quatre trois", 5, 9],
  ])("%s", (_, before, after, offset, expected) => {
    expect(caretThroughChange(before, after, offset)).toBe(expected);
  });
});

describe("a line followed into a newer text", () => {
  const before = ["* Chapitre", "Paragraphe 1.", "", "Paragraphe 2. A12", ""];
  it.each([
    ["moved down by lines added above", ["* Chapitre", "Inséré n5. O5", "", "Paragraphe 1.", "", "Paragraphe 2. A12", ""], 5],
    ["changed, with lines added beside it", ["* Chapitre", "Paragraphe 1.", "", "Inséré n5. O5", "", "Paragraphe 2. A12 O46", ""], 5],
    ["changed at its start, with lines added after it", ["* Chapitre", "Paragraphe 1.", "", "O7 Paragraphe 2. A12", "Inséré n8. O8", ""], 3],
    ["rewritten among other lines: not told", ["* Chapitre", "Paragraphe 1.", "", "Tout autre chose", "Encore autre chose", ""], -1],
    ["gone", ["* Chapitre", "Paragraphe 1.", ""], -1],
  ])("%s", (_, after, expected) => {
    expect(followLine(before, after, 3)).toBe(expected);
  });

  it("is not told between two lines that keep as much of it", () => {
    expect(followLine(["Un.", "Deux trois.", "Quatre."], ["Un.", "Deux trois. O1", "X", "Deux trois. O2", "Quatre."], 1)).toBe(-1);
  });
});

describe("Enter inside a line cuts it where the caret is", () => {
  const NBSP = "\u00a0";
  // The text (its last line is the one typed in), what the page shows before the caret, and the
  // two lines Enter cuts it into (null: at the end, where Enter opens an empty line instead).
  it.each([
    ["a verse line", "#+begin_verse\nTu vis naître ma flamme, et tu la vis grandir", "Tu vis naître ma flamme, ", ["Tu vis naître ma flamme, ", "et tu la vis grandir"]],
    [
      "an indented verse line ending in a forced break",
      "#+begin_verse\n                    Et je t'aimais encor \\\\",
      "                    Et je ",
      ["                    Et je ", "t'aimais encor \\\\"],
    ],
    ["no-break spaces and a tab stay on their side", `Il dit${NBSP}: oui.\tPuis${NBSP}!`, `Il dit${NBSP}: oui.\t`, [`Il dit${NBSP}: oui.\t`, `Puis${NBSP}!`]],
    ["a link before the caret stays as written", "Voir [[ https://a.org ][ le site ]] ici.", 'Voir <a class="org-link" data-target="https://a.org" href="#">le site</a> ', ["Voir [[ https://a.org ][ le site ]] ", "ici."]],
    ["the caret at the start: the whole line goes down", "  Retrait.", "", ["", "  Retrait."]],
    ["the caret at the end", "Fin.", "Fin.", null],
  ])("%s", (_label, source, head, expected) => {
    const lines = source.split("\n");
    const line = lines[lines.length - 1];
    const block = parsePreviewBlocks(source).find((candidate) => candidate.lineStart === lines.length - 1)!;
    const cut = splitOffset(line, block.innerHtml, head);
    expect(cut === null ? null : [line.slice(0, cut), line.slice(cut)]).toEqual(expected);
  });
});

describe("an edit handed to the book as its change", () => {
  // The text, which lines go (from `start`, `count` of them), the lines put there, and the
  // change expected: only the characters that differ.
  it.each([
    ["a word typed at a line's end", "Un.\nDeux.\nTrois.", 1, 1, ["Deux. Bis."], { from: 9, to: 9, insert: " Bis." }],
    ["an empty line opened after the last", "Un.\nDeux.", 2, 0, [""], { from: 9, to: 9, insert: "\n" }],
    ["an empty line opened in the middle", "Un.\nDeux.", 1, 0, [""], { from: 4, to: 4, insert: "\n" }],
    ["the last line deleted", "Un.\nDeux.", 1, 1, [], { from: 3, to: 9, insert: "" }],
    ["the first line deleted", "Un.\nDeux.", 0, 1, [], { from: 0, to: 4, insert: "" }],
    ["the only line deleted", "Un.", 0, 1, [], { from: 0, to: 3, insert: "" }],
    ["a line cut in two", "Tu vis naître ma flamme, et tu la vis grandir\nFin.", 0, 1, ["Tu vis naître ma flamme,", " et tu la vis grandir"], { from: 24, to: 24, insert: "\n" }],
  ])("%s", (_label, text, start, count, added, expected) => {
    const { text: next, change } = spliceLines(text.split("\n"), start, count, added);
    const lines = text.split("\n");
    lines.splice(start, count, ...added);
    expect(next).toBe(lines.join("\n"));
    const changed: { from: number; to: number; insert: string }[] = [];
    change.iterChanges((from, to, _fromB, _toB, insert) => changed.push({ from, to, insert: insert.toString() }));
    expect(changed).toEqual([expected]);
    expect(applyChanges(change, text)).toBe(next);
  });
});
