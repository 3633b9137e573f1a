import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { bodyThroughFirstDrawer, findDrawerRange, readPropertyDrawer, readSectionProperties, setSectionProperties } from "./properties";

describe("readPropertyDrawer", () => {
  it.each([
    [[":PROPERTIES:", ":ID: a1", ":END:"], 0, { ID: "a1" }],
    [["  :properties:", "  :Word_Goal:   3000  ", ":id: x", "  :end:", ":AFTER: no"], 0, { WORD_GOAL: "3000", ID: "x" }],
    [[":PROPERTIES:", ":EMPTY:", "pas une propriété", ":KEY-DASH: no", ":ID: a", ":ID: b", ":END:"], 0, { EMPTY: "", ID: "b" }],
    [[":PROPERTIES:", ":TIME: 10:30", ":END:"], 0, { TIME: "10:30" }],
    [["* Titre", ":PROPERTIES:", ":ID: a", ":END:"], 0, {}],
    // a drawer left open reads to the end of the text
    [[":PROPERTIES:", ":ID: a", "* Suite", ":X: b"], 0, { ID: "a", X: "b" }],
  ])("%j at %i gives %j", (lines, index, properties) => {
    expect(readPropertyDrawer(lines, index)).toEqual(properties);
  });
});

describe("readSectionProperties and findDrawerRange", () => {
  const text = [
    "* Chapitre 1", // 0
    "Un paragraphe avant le tiroir.", // 1
    "  :PROPERTIES:", // 2
    "  :ID: c1", // 3
    "  :END:", // 4
    "* Chapitre 2", // 5
    "** Scène", // 6
    ":PROPERTIES:", // 7
    ":ID: open", // 8
    "* Chapitre 3", // 9
    ":PROPERTIES:", // 10
    ":ID: c3", // 11
    ":END:", // 12
  ].join("\n");
  const lines = text.split("\n");

  it.each([
    [0, { ID: "c1" }, { start: 2, end: 4 }],
    [5, {}, null],
    // an open drawer never lends the next section's properties, and has no range
    [6, { ID: "open" }, null],
    [9, { ID: "c3" }, { start: 10, end: 12 }],
  ])("section at line %i", (line, properties, range) => {
    expect(readSectionProperties(text, line)).toEqual(properties);
    expect(findDrawerRange(lines, line)).toEqual(range);
  });
});

describe("setSectionProperties", () => {
  it.each([
    {
      name: "removing the only key removes the drawer",
      lines: ["* C", ":PROPERTIES:", ":INTRIGUES: a", ":END:", "texte"],
      updates: { INTRIGUES: null },
      expected: ["* C", "texte"],
    },
    {
      name: "a new key makes a three-line drawer under the heading",
      lines: ["* C", "texte"],
      updates: { ID: "x1" },
      expected: ["* C", ":PROPERTIES:", ":ID: x1", ":END:", "texte"],
    },
    {
      name: "nothing to set and no drawer changes nothing",
      lines: ["* C", "texte"],
      updates: { ID: "", X: null },
      expected: ["* C", "texte"],
    },
    {
      name: "updated keys go first, other lines keep their order, the drawer is rewritten unindented",
      lines: ["* C", "intro", "  :properties:", "  :A: 1", "  # note", "  :b: 2", "  :C: 3", "  :end:", "texte"],
      updates: { B: "deux", D: "quatre", C: "" },
      expected: ["* C", "intro", ":PROPERTIES:", ":B: deux", ":D: quatre", "  :A: 1", "  # note", ":END:", "texte"],
    },
    {
      name: "a value with line breaks stays on its line",
      lines: ["* C"],
      updates: { NOTE: "a\n* Pas un titre\r\nb" },
      expected: ["* C", ":PROPERTIES:", ":NOTE: a * Pas un titre b", ":END:"],
    },
    {
      name: "a line that holds no heading any more is not written to",
      lines: ["texte", "* C"],
      updates: { ID: "x" },
      expected: ["texte", "* C"],
    },
  ])("$name", ({ lines, updates, expected }) => {
    expect(setSectionProperties(lines, 0, updates)).toEqual(expected);
  });

  it("reads back what it wrote, and keeps the other sections", () => {
    const key = fc.stringMatching(/^[A-Z][A-Z0-9_]{0,6}$/);
    const value = fc.oneof(fc.constant(null), fc.string({ maxLength: 12 }));
    fc.assert(
      fc.property(fc.dictionary(key, value, { maxKeys: 5 }), fc.dictionary(key, value, { maxKeys: 5 }), (first, second) => {
        const lines = ["* Avant", "texte", "** Cible", "corps", "* Après", ":PROPERTIES:", ":ID: z", ":END:"];
        const once = setSectionProperties(lines, 2, first);
        const twice = setSectionProperties(once, 2, second);
        const expected: Record<string, string> = {};
        for (const k of new Set([...Object.keys(first), ...Object.keys(second)])) {
          const v = k in second ? second[k] : first[k];
          if (v !== null && v !== "") expected[k] = v.replace(/\r\n|[\r\n]/g, " ").trim();
        }
        const text = twice.join("\n");
        expect(readSectionProperties(text, 2)).toEqual(expected);
        expect(twice.slice(0, 2)).toEqual(["* Avant", "texte"]);
        expect(twice.slice(-5)).toEqual(["corps", "* Après", ":PROPERTIES:", ":ID: z", ":END:"]);
      }),
    );
  });
});

describe("bodyThroughFirstDrawer", () => {
  const lines = [
    ":PROPERTIES:",
    "  :properties:",
    "\t:PROPERTIES:",
    ":INTRIGUES: p1, p2",
    ":ID: a",
    "  :id: b",
    ":END:",
    "  :end:",
    ":note: pas un tiroir",
    "Il dit : « viens » et partit.",
    "Une ligne de prose.",
    "",
    " ",
  ];
  const read = (body: string) => readSectionProperties(`* Chapitre\n${body}`, 0);

  it("reads the same properties as the whole body", () => {
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...lines), { maxLength: 14 }), fc.boolean(), (picked, finalNewline) => {
        const body = picked.join("\n") + (finalNewline ? "\n" : "");
        expect(read(bodyThroughFirstDrawer(body))).toEqual(read(body));
      }),
      { numRuns: 500 },
    );
  });

  it.each([
    ["a drawer under the heading, then the chapter's prose", ":PROPERTIES:\n:ID: c1\n:END:\n" + "Prose : longue.\n".repeat(1000), ":PROPERTIES:\n:ID: c1\n:END:"],
    ["prose with colons and no drawer", "Il dit : oui.\n:note: x\n".repeat(1000), ""],
    ["a drawer left open", "Avant.\n  :PROPERTIES:\n:ID: c1\nAprès.", "Avant.\n  :PROPERTIES:\n:ID: c1\nAprès."],
  ])("keeps only what the drawer needs: %s", (_, body, kept) => {
    expect(bodyThroughFirstDrawer(body)).toBe(kept);
  });
});
