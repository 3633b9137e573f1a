import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { appendGlossaryEntry, parseGlossary, upsertGlossaryEntry } from "./glossary";

const glossaire = [
  "#+title: Glossaire", // 0
  "* Termes", // 1
  "** Aube :lieu:", // 2
  "   Le village du nord.", // 3
  "   Entouré de forêts.", // 4
  "", // 5
  "** Brume", // 6
  ":PROPERTIES:", // 7
  ":ID: b1", // 8
  ":END:", // 9
  "   Une magie.", // 10
  "** Vide", // 11
  "",
].join("\n");

describe("parseGlossary", () => {
  it("reads terms and their definitions, without the drawer", () => {
    expect(parseGlossary(glossaire)).toEqual([
      { term: "Aube", definition: "Le village du nord.\n   Entouré de forêts.", lineStart: 2 },
      { term: "Brume", definition: "Une magie.", lineStart: 6 },
      { term: "Vide", definition: "", lineStart: 11 },
    ]);
  });
});

describe("appendGlossaryEntry", () => {
  it.each([
    ["* Termes\n\n\n", "* Termes\n** Ciel\n   Le haut.\n"],
    ["", "** Ciel\n   Le haut.\n"],
    ["* Termes\r\n** Aube\r\n   Un village.\r\n", "* Termes\r\n** Aube\r\n   Un village.\r\n** Ciel\r\n   Le haut.\r\n"],
  ])("appends to %j", (text, expected) => {
    expect(appendGlossaryEntry(text, "Ciel", "Le haut.")).toBe(expected);
  });

  it("never lets a term or a definition line start an entry of its own", () => {
    const text = appendGlossaryEntry("* Termes", "Ciel\n** Faux", "Le haut.\n* Pas un titre\n#+BEGIN_COMMENT\nfin");
    expect(text).toBe("* Termes\n** Ciel ** Faux\n   Le haut.\n   * Pas un titre\n   #+BEGIN_COMMENT\nfin\n");
    expect(parseGlossary(text + "** Suite\n").map((entry) => entry.term)).toEqual(["Ciel ** Faux", "Suite"]);
  });
});

describe("upsertGlossaryEntry", () => {
  const entries = parseGlossary(glossaire);

  it("replaces the definition of the entry whose term matches ignoring case, keeping its heading and the blank line after it", () => {
    const text = upsertGlossaryEntry(glossaire, "AUBE", "Un hameau.", entries);
    expect(text).toBe(glossaire.replace("   Le village du nord.\n   Entouré de forêts.\n", "   Un hameau.\n"));
  });

  // An entry as an author writes it in another editor: its own indents, a drawer, a blank line
  // before the next entry. Each case: the new definition, then the lines that change ({line:
  // new text, or null when removed}) and the lines added after a line.
  const written = [
    "** Brume", // 0
    ":PROPERTIES:", // 1
    ":ID: b1", // 2
    ":END:", // 3
    "  Une magie", // 4
    "     qui monte des marais,", // 5
    "  la nuit.", // 6
    "", // 7
    "** Ciel", // 8
  ];
  const definition = "Une magie\n     qui monte des marais,\n  la nuit.";
  it.each([
    ["the last line changed", definition.replace("la nuit.", "l'aube."), { 6: "  l'aube." }, {}],
    ["a middle line changed", definition.replace("des marais", "du lac"), { 5: "     qui monte du lac," }, {}],
    ["a line added at the end", `${definition}\nEt s'en va.`, {}, { 6: ["Et s'en va."] }],
    ["the first line changed", definition.replace("Une magie", "Un sort"), { 4: "   Un sort" }, {}],
    ["the definition as it reads", definition, {}, {}],
    ["the definition emptied", "", { 4: null, 5: null, 6: null }, {}],
  ] as [string, string, Record<number, string | null>, Record<number, string[]>][])(
    "keeps every other line's bytes, with LF and CRLF line ends: %s",
    (_case, newDefinition, changed, added) => {
      const expected = written.flatMap((line, k) => [...(k in changed ? (changed[k] === null ? [] : [changed[k]!]) : [line]), ...(added[k] ?? [])]);
      for (const eol of ["\n", "\r\n"]) {
        const text = written.join(eol) + eol;
        expect(upsertGlossaryEntry(text, "brume", newDefinition, parseGlossary(text))).toBe(expected.join(eol) + eol);
      }
    },
  );

  it("keeps the entry's drawer", () => {
    const text = upsertGlossaryEntry(glossaire, "brume", "Un brouillard.", entries);
    expect(text).toBe(glossaire.replace("   Une magie.", "   Un brouillard."));
    expect(parseGlossary(text)[1]).toEqual({ term: "Brume", definition: "Un brouillard.", lineStart: 6 });
  });

  it("keeps the final line feed when the last entry changes", () => {
    expect(upsertGlossaryEntry(glossaire, "Vide", "Plein.", entries)).toBe(glossaire + "   Plein.\n");
  });

  it("appends an entry that is not known", () => {
    expect(upsertGlossaryEntry(glossaire, "Ciel", "Le haut.", entries)).toBe(appendGlossaryEntry(glossaire, "Ciel", "Le haut."));
  });

  it("finds the entry again when lines were added above it since it was read", () => {
    const moved = "Note\n" + glossaire;
    const text = upsertGlossaryEntry(moved, "Brume", "Un brouillard.", entries);
    expect(text).toBe(moved.replace("   Une magie.", "   Un brouillard."));
  });

  it("reads back what it wrote, and keeps the other entries", () => {
    const definition = fc.string({ maxLength: 30 }).filter((text) => !/^\s|\s$|\r|\n\s*[*#]/.test(text));
    fc.assert(
      fc.property(fc.constantFrom("Aube", "brume", "VIDE", "Neuf"), definition, (term, text) => {
        const written = upsertGlossaryEntry(glossaire, term, text, entries);
        const read = parseGlossary(written);
        const entry = read.find((e) => e.term.toLowerCase() === term.toLowerCase())!;
        expect(entry.definition).toBe(text.trim());
        const others = (list: typeof read) => list.filter((e) => e.term.toLowerCase() !== term.toLowerCase()).map((e) => [e.term, e.definition]);
        expect(others(read)).toEqual(others(entries));
      }),
    );
  });
});
