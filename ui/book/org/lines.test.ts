import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { isHeadingLine, LineIndex, textBeforeFirstHeading } from "./lines";

describe("LineIndex", () => {
  const piece = fc.constantFrom("\n", "\r\n", "*", "* ", "** ", ":", "-", " ", "\t", "\u00a0", "\u3000", "a", "é", "#+");

  it("finds the same lines as a walk over the split text", () => {
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 40 }), (pieces) => {
        const text = pieces.join("");
        const lines = text.split("\n");
        const index = LineIndex.of(text);
        const where = (test: (line: string) => boolean) => lines.flatMap((line, i) => (test(line) ? [i] : []));
        expect(index.count).toBe(lines.length);
        lines.forEach((line, i) => {
          expect(index.line(i)).toBe(line);
          expect(index.lineOf(index.start(i))).toBe(i);
        });
        for (const char of ["*", "#", ":", "-"]) {
          expect([...index.linesBeginningWith(char)]).toEqual(where((line) => line.startsWith(char)));
          expect([...index.linesLedBy(char)]).toEqual(where((line) => line.trimStart().startsWith(char)));
        }
        const headings = where(isHeadingLine);
        expect([...index.headingLines()]).toEqual(headings);
        lines.forEach((_, i) => {
          expect(index.nextHeadingLine(i)).toBe(headings.find((h) => h > i) ?? lines.length);
        });
        const firstHeading = headings[0] ?? lines.length;
        expect(textBeforeFirstHeading(text)).toBe(firstHeading === lines.length ? text : lines.slice(0, firstHeading).map((line) => line + "\n").join(""));
      }),
    );
  });
});
