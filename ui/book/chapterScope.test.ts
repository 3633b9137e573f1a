import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  enclosingHeading,
  indexHeadings,
  initialScopeIndex,
  replaceRange,
  replaceRangeIndexed,
  scopeRange,
} from "./chapterScope";

const lines = (...text: string[]) => text.join("\n");

describe("chapter scope", () => {
  it.each([
    { name: "no heading", text: lines("texte", "encore"), scope: null },
    { name: "a single top-level heading", text: lines("* Un", "** A", "** B"), scope: null },
    { name: "every top-level heading author-only", text: lines("* COMMENT Un", "* Deux :note:", "** A"), scope: null },
    { name: "a first COMMENT heading", text: lines("#+title: t", "* comment notes", "* Un", "* Deux"), scope: 1 },
    { name: "the lowest level present is the top", text: lines("** Un", "*** a", "** Deux"), scope: 0 },
    { name: "a tagged author heading", text: lines("* Plan :Author:", "* Un", "* Deux"), scope: 1 },
    { name: "stars without a blank are no heading", text: lines("*gras*", "* Un", "* Deux"), scope: 0 },
  ])("opens a manuscript with $name", ({ text, scope }) => {
    expect(initialScopeIndex(indexHeadings(text))).toBe(scope);
  });

  it("cuts a chapter up to the next heading of its level or higher, and splices an edit back", () => {
    const text = lines("* Un", "** A", "texte a", "*** a1", "** B", "texte b", "* Deux");
    const index = indexHeadings(text);
    const range = scopeRange(text, index, 1)!;
    expect(range).toMatchObject({ startLine: 1, endLine: 4, level: 2 });
    expect(text.slice(range.startOffset, range.endOffset)).toBe(lines("** A", "texte a", "*** a1"));
    expect(replaceRange(text, range, "** A\nnouveau")).toBe(lines("* Un", "** A", "nouveau", "** B", "texte b", "* Deux"));

    const last = scopeRange(text, index, 4)!;
    expect(last).toMatchObject({ startLine: 6, endLine: 7 });
    expect(replaceRange(text, last, "* Deux\nfin")).toBe(lines("* Un", "** A", "texte a", "*** a1", "** B", "texte b", "* Deux", "fin"));
  });

  it("finds the chapter that holds a line for a scope of a given level", () => {
    const index = indexHeadings(lines("intro", "* Un", "** A", "x", "* Deux", "y"));
    expect(enclosingHeading(index, 3, 1)).toBe(0);
    expect(enclosingHeading(index, 3, 2)).toBe(1);
    expect(enclosingHeading(index, 5, 1)).toBe(2);
    expect(enclosingHeading(index, 0, 1)).toBeNull();
  });

  it("keeps the heading index of a chapter edit equal to a fresh scan of the whole text", () => {
    const line = fc.oneof(
      fc.constantFrom("* Un", "** Deux", "*** Trois", "*", "*gras*", "", "texte", "* COMMENT x", "**\tTab"),
      fc.string({ maxLength: 6 }),
    );
    const text = fc.array(line, { minLength: 1, maxLength: 25 }).map((lines) => lines.join("\n"));
    fc.assert(
      fc.property(text, fc.nat(), text, (original, pick, replacement) => {
        const index = indexHeadings(original);
        fc.pre(index.headings.length > 0);
        const range = scopeRange(original, index, pick % index.headings.length)!;
        const edited = replaceRangeIndexed(original, index, range, replacement);
        expect(edited.text).toBe(replaceRange(original, range, replacement));
        expect(edited.index).toEqual(indexHeadings(edited.text));
      }),
      { numRuns: 500 },
    );
  });
});
