import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { countWords, flattenSections, moveSection, parseSections, sectionAtLine, subtreeRange, type Section } from "./outline";

const livre = [
  "#+title: Livre", // 0
  "* Partie un :title:", // 1
  "Intro.", // 2
  "** Chapitre 1 : La nuit :a:b:", // 3
  "Texte du chapitre.", // 4
  "", // 5
  "*** COMMENT brouillon", // 6
  "** Notes :note:", // 7
  "* comment", // 8
  "*** Profond", // 9
].join("\n");

function summary(section: Section) {
  const { children, ...rest } = section;
  return { ...rest, children: children.map((child) => child.id) };
}

describe("parseSections", () => {
  it("reads every field of every section and builds the tree", () => {
    const tree = parseSections(livre);
    expect(flattenSections(tree).map(summary)).toEqual([
      {
        id: "sec-1", level: 1, title: "Partie un", rawTitle: "Partie un :title:", lineStart: 1, lineEnd: 2,
        content: "Intro.", isComment: false, isAuthorOnly: false, tags: ["title"], isExportTitle: true,
        children: ["sec-2", "sec-4"],
      },
      {
        id: "sec-2", level: 2, title: "Chapitre 1 : La nuit", rawTitle: "Chapitre 1 : La nuit :a:b:", lineStart: 3,
        lineEnd: 5, content: "Texte du chapitre.\n", isComment: false, isAuthorOnly: false, tags: ["a", "b"],
        isExportTitle: false, children: ["sec-3"],
      },
      {
        id: "sec-3", level: 3, title: "COMMENT brouillon", rawTitle: "COMMENT brouillon", lineStart: 6, lineEnd: 6,
        content: "", isComment: true, isAuthorOnly: true, tags: [], isExportTitle: false, children: [],
      },
      {
        id: "sec-4", level: 2, title: "Notes", rawTitle: "Notes :note:", lineStart: 7, lineEnd: 7, content: "",
        isComment: false, isAuthorOnly: true, tags: ["note"], isExportTitle: false, children: [],
      },
      {
        id: "sec-5", level: 1, title: "comment", rawTitle: "comment", lineStart: 8, lineEnd: 8, content: "",
        isComment: true, isAuthorOnly: true, tags: [], isExportTitle: false, children: ["sec-6"],
      },
      {
        id: "sec-6", level: 3, title: "Profond", rawTitle: "Profond", lineStart: 9, lineEnd: 9, content: "",
        isComment: false, isAuthorOnly: false, tags: [], isExportTitle: false, children: [],
      },
    ]);
    expect(tree.map((section) => section.id)).toEqual(["sec-1", "sec-5"]);
  });

  it.each([
    ["headings inside comment and export blocks", "* A\n#+begin_comment\n* caché\n#+END_COMMENT\n#+BEGIN_EXPORT html\n* caché\n#+end_export\n* B", ["A", "B"]],
    ["lines that are no headings", "*gras*\n * retrait\n*\n** \n*\tTab", ["Tab"]],

  ])("skips %s; ids stay consecutive", (_, text, titles) => {
    const flat = flattenSections(parseSections(text));
    expect(flat.map((section) => section.title)).toEqual(titles);
    expect(flat.map((section) => section.id)).toEqual(titles.map((_t, k) => `sec-${k + 1}`));
  });

  it("reads the headings of a file with CRLF line ends", () => {
    const flat = flattenSections(parseSections("* A :title:\r\ntexte\r\n** B\r\n"));
    expect(flat.map(({ title, rawTitle, tags, content, lineEnd }) => ({ title, rawTitle, tags, content, lineEnd }))).toEqual([
      { title: "A", rawTitle: "A :title:", tags: ["title"], content: "texte\r", lineEnd: 1 },
      { title: "B", rawTitle: "B", tags: [], content: "", lineEnd: 3 },
    ]);
  });

  it("hands out sections of its own: changing them changes no later parse", () => {
    const first = parseSections(livre);
    first[0].title = "changé";
    first[0].tags.push("x");
    first[0].children.length = 0;
    const again = flattenSections(parseSections(livre));
    expect(again[0].title).toBe("Partie un");
    expect(again[0].tags).toEqual(["title"]);
    expect(again[0].children.map((child) => child.id)).toEqual(["sec-2", "sec-4"]);
  });

  it("numbers afresh on every parse: a heading inserted on top shifts every id", () => {
    const ids = (text: string) => flattenSections(parseSections(text)).map((section) => `${section.id}=${section.title}`);
    expect(ids(livre)).toEqual(ids(livre));
    expect(ids("* Nouveau\n" + livre).slice(0, 3)).toEqual(["sec-1=Nouveau", "sec-2=Partie un", "sec-3=Chapitre 1 : La nuit"]);
  });

  it("gives back the text when its sections are put together again", () => {
    const line = fc.oneof(
      fc.constantFrom("* Un", "** Deux :a:", "*** Trois", "texte", "", "#+BEGIN_COMMENT", "#+END_COMMENT", "* Cr\r", "*gras*"),
      fc.string({ maxLength: 8 }).map((text) => text.replace(/\n/g, "")),
    );
    fc.assert(
      fc.property(fc.array(line, { maxLength: 30 }), (lines) => {
        const text = lines.join("\n");
        const flat = flattenSections(parseSections(text));
        const all = text.split("\n");
        const before = flat.length > 0 ? all.slice(0, flat[0].lineStart) : all;
        const rebuilt = [...before, ...flat.flatMap((s) => (s.lineEnd > s.lineStart ? [all[s.lineStart], s.content] : [all[s.lineStart]]))];
        expect(rebuilt.join("\n")).toBe(text);
        flat.forEach((section, k) => {
          expect(section.lineEnd).toBe(k + 1 < flat.length ? flat[k + 1].lineStart - 1 : all.length - 1);
        });
      }),
    );
  });
});

describe("sectionAtLine and subtreeRange", () => {
  const tree = parseSections(livre);
  const flat = flattenSections(tree);

  it.each([
    [0, null],
    [1, "Partie un"],
    [5, "Chapitre 1 : La nuit"],
    [6, "COMMENT brouillon"],
    [50, "Profond"],
  ])("line %i is in %s", (line, title) => {
    expect(sectionAtLine(tree, line)?.title ?? null).toBe(title);
  });

  it("runs to the next section of the same or a higher level", () => {
    expect(subtreeRange(flat, 0, 10)).toEqual({ start: 1, end: 8 });
    expect(subtreeRange(flat, 1, 10)).toEqual({ start: 3, end: 7 });
    expect(subtreeRange(flat, 4, 10)).toEqual({ start: 8, end: 10 });
  });
});

describe("moveSection", () => {
  const book = ["#+title: T", "** Un", "texte 1", "*** Un.a", "** Deux", "** Trois", "*** Trois.a", "fin", ""].join("\n");
  const idOf = (text: string, title: string) => flattenSections(parseSections(text)).find((s) => s.title === title)!.id;
  const move = (text: string, source: string, target: string) =>
    moveSection(text, idOf(text, source), idOf(text, target), parseSections(text));

  it.each([
    ["the first onto the third lands after the third and its sub-sections", "Un", "Trois",
      ["#+title: T", "** Deux", "** Trois", "*** Trois.a", "fin", "** Un", "texte 1", "*** Un.a", ""], 5],
    ["the third onto the first lands before the first", "Trois", "Un",
      ["#+title: T", "** Trois", "*** Trois.a", "fin", "** Un", "texte 1", "*** Un.a", "** Deux", ""], 1],
    ["a sub-section onto a later chapter keeps its level", "Un.a", "Deux",
      ["#+title: T", "** Un", "texte 1", "** Deux", "*** Un.a", "** Trois", "*** Trois.a", "fin", ""], 4],
  ])("%s", (_, source, target, lines, movedLineStart) => {
    expect(move(book, source, target)).toEqual({ text: lines.join("\n"), movedLineStart });
  });

  it.each([
    ["onto itself", "Un", "Un"],
    ["onto one of its own sub-sections", "Trois", "Trois.a"],
  ])("refuses a move %s", (_, source, target) => {
    expect(move(book, source, target)).toBeNull();
  });

  it("refuses unknown ids", () => {
    expect(moveSection(book, "sec-1", "sec-99", parseSections(book))).toBeNull();
  });

  it("moves the sections the tree named even when the text changed since the tree was read", () => {
    const staleTree = parseSections(book);
    const edited = "Nouvelle ligne\n" + book;
    const result = moveSection(edited, idOf(book, "Un"), idOf(book, "Trois"), staleTree);
    expect(result?.text).toBe("Nouvelle ligne\n" + move(book, "Un", "Trois")!.text);
    expect(moveSection(book.replace("** Un\n", "** Autre\n"), idOf(book, "Un"), idOf(book, "Trois"), staleTree)).toBeNull();
  });

  it("keeps every line: a move only reorders them", () => {
    fc.assert(
      fc.property(fc.nat(20), fc.nat(20), (a, b) => {
        const flat = flattenSections(parseSections(book));
        const source = flat[a % flat.length];
        const target = flat[b % flat.length];
        const result = moveSection(book, source.id, target.id, parseSections(book));
        if (result) {
          expect([...result.text.split("\n")].sort()).toEqual([...book.split("\n")].sort());
          expect(result.text.split("\n")[result.movedLineStart]).toBe(book.split("\n")[source.lineStart]);
        }
      }),
    );
  });
});

describe("countWords", () => {
  it.each([
    ["", 0],
    ["  \n\t ", 0],
    ["Un mot, deux-mots   l'été\n* Titre", 6],
    ["a\u00a0b\u3000c", 3],
  ])("%j has %i words", (text, count) => {
    expect(countWords(text)).toBe(count);
  });

  it("counts what a search for runs of non-white-space finds", () => {
    const piece = fc.constantFrom("mot", " ", "\n", "\t", "\u00a0", "\u2009", "\u3000", "\ufeff", "\u200b", "é", "😀", "\r");
    fc.assert(
      fc.property(fc.array(fc.oneof(piece, fc.string({ maxLength: 3 })), { maxLength: 20 }), (pieces) => {
        const text = pieces.join("");
        expect(countWords(text)).toBe(text.match(/\S+/g)?.length ?? 0);
      }),
    );
  });
});
