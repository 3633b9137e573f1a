import { cleanup, render } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlotOverlapChart, wrapName } from "./PlotOverlapChart";

// A line holds 22 characters: what the left margin held before names were wrapped.
const fits22 = (line: string) => line.length <= 22;

describe("plot names beside their bars", () => {
  it("wraps a name over two lines between words, breaks a word too long for a line, and ends a longer name with an ellipsis", () => {
    expect(wrapName("Crossing", fits22)).toEqual(["Crossing"]);
    expect(wrapName("Sinai and the Tabernacle", fits22)).toEqual(["Sinai and the", "Tabernacle"]);
    expect(wrapName("  Korah's   rebellion ", fits22)).toEqual(["Korah's rebellion"]);
    expect(wrapName("Forty years of wandering in the wilderness of Zin", fits22)).toEqual([
      "Forty years of",
      "wandering in the wild…",
    ]);
    expect(wrapName("Supercalifragilisticexpialidocious", fits22)).toEqual(["Supercalifragilisticex", "pialidocious"]);
    expect(wrapName("Supercalifragilisticexpialidocious and more", fits22)).toEqual([
      "Supercalifragilisticex",
      "pialidocious and more",
    ]);
    expect(wrapName("", fits22)).toEqual([]);
  });

  it("never gives more lines than asked nor a line that does not fit, and drops nothing from a name it shows whole", () => {
    const word = fc.stringMatching(/^[A-Za-zéà']{1,30}$/);
    fc.assert(
      fc.property(fc.array(word, { minLength: 1, maxLength: 12 }), fc.integer({ min: 2, max: 30 }), (words, room) => {
        const fits = (line: string) => line.length <= room;
        const lines = wrapName(words.join(" "), fits);
        expect(lines.length).toBeLessThanOrEqual(2);
        for (const line of lines) expect(fits(line)).toBe(true);
        if (!lines.at(-1)!.endsWith("…")) expect(lines.join("").replace(/\s/g, "")).toBe(words.join(""));
      }),
    );
  });

  it("measures a name without blanks in step with its length", () => {
    // Counts the characters measured: a name broken by trying one character less at a time
    // measures the square of its length.
    const measured = (name: string) => {
      let characters = 0;
      const lines = wrapName(name, (line) => {
        characters += line.length;
        return line.length <= 22;
      });
      return { lines, characters };
    };
    const heading = (steps: number) => `La lettre ${"1-".repeat(steps)}`;
    const short = measured(heading(5_000));
    const long = measured(heading(10_000));
    expect(long.lines).toEqual(["La lettre", `${"1-".repeat(10)}1…`]);
    expect(long.characters).toBeLessThan(3 * short.characters);
  });
});

describe("plot overlap chart", () => {
  // jsdom measures no text: lines are counted in characters.
  beforeEach(() => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it("gives each row its plot's whole name for the pointer, however short its lines", () => {
    const long = "The plagues of Egypt and the hardening of the king's heart";
    render(<PlotOverlapChart arcs={[{ name: long, start: 1, end: 4 }, { name: "Crossing", start: 4, end: 5 }]} />);
    const rows = [...document.querySelectorAll(".plot-overlap-row")];
    expect(rows.map((row) => row.querySelector("title")!.textContent)).toEqual([long, "Crossing"]);
    expect(rows.map((row) => row.querySelectorAll("tspan").length)).toEqual([2, 1]);
    expect(rows[0].querySelector("tspan:last-child")!.textContent).toMatch(/…$/);
  });
});
