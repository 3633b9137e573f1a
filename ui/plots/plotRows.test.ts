import { describe, expect, it } from "vitest";
import {
  addPlotLink,
  effectiveRange,
  findLineNear,
  parsePlotRows,
  parseStepRange,
  plotColours,
  PLOT_PALETTE,
  removePlotLink,
  rowsByKey,
  setPlotSteps,
  stripStepRange,
} from "./plotRows";
import { draggedRange, lastStepOf, linkCurves, MAX_LAST_STEP, runningCounts, visibleColumns } from "./timelineLayout";

const row = (text: string, name: string) => {
  const found = parsePlotRows(text).find((candidate) => candidate.name === name);
  if (!found) throw new Error(`no row ${name}`);
  return found;
};

describe("reading plot rows", () => {
  it.each([
    ["** Fuite 3-5", "Fuite", 3, 5, "title"],
    ["** Fuite :5-3:", "Fuite", 3, 5, "tag"],
    ["** Fuite 1-2 :9-9:\n:PROPERTIES:\n:ETAPES: 7-8\n:END:", "Fuite", 7, 8, "props"],
    ["** Trahison 4 – 6", "Trahison", 4, 6, "title"],
    ["** Trahison 4/6", "Trahison 4/6", null, null, null],
    ["** Chute :action:2-4:", "Chute", 2, 4, "tag"],
  ])("%j reads as %s %s-%s from %s", (text, name, start, end, source) => {
    const [plot] = parsePlotRows(`* Intrigues\n${text}\n`);
    expect(plot).toMatchObject({ name, start, end, rangeSource: source });
  });

  it("skips block contents and the level-1 plots heading, and nests rows by level", () => {
    const text = [
      "* Intrigues :x:",
      "** Fuite",
      "#+BEGIN_COMMENT",
      "** Pas une intrigue 1-2",
      "#+end_comment",
      "*** Poursuite",
      "** Trahison",
      ":PROPERTIES:",
      ":ID:  t-1 ",
      ":LIENS: a  b",
      ":END:",
    ].join("\n");
    const rows = parsePlotRows(text);
    expect(rows.map((r) => [r.key, r.name, r.parentKey])).toEqual([
      ["l1", "Fuite", null],
      ["l5", "Poursuite", "l1"],
      ["l6", "Trahison", null],
    ]);
    expect(rows[2]).toMatchObject({ id: "t-1", links: ["a", "b"] });
  });

  it("parses ranges smaller first and never to an infinite number", () => {
    expect(parseStepRange("9-2")).toEqual({ start: 2, end: 9 });
    expect(parseStepRange("1/3")).toBeNull();
    const huge = parseStepRange(`${"9".repeat(400)}-1`)!;
    expect(Number.isFinite(huge.end)).toBe(true);
  });

  it("gives a sub-plot without a range its parent's, marked inherited, and colours it like its parent", () => {
    const rows = parsePlotRows("* A 2-6\n** B\n*** C\n* D\n* E\n* F\n* G\n* H\n* I\n* J\n* K\n");
    const byKey = rowsByKey(rows);
    expect(effectiveRange(rows[2], byKey)).toEqual({ start: 2, end: 6, inherited: true });
    expect(effectiveRange(rows[0], byKey)).toEqual({ start: 2, end: 6, inherited: false });
    expect(effectiveRange(rows[3], byKey)).toBeNull();
    const colours = plotColours(rows);
    expect([colours.get("l1"), colours.get("l2")]).toEqual([PLOT_PALETTE[0], PLOT_PALETTE[0]]);
    // Eight top plots later the palette starts again.
    expect([colours.get("l9"), colours.get("l10")]).toEqual([PLOT_PALETTE[7], PLOT_PALETTE[0]]);
  });
});

describe("the timeline grid", () => {
  it("runs to step 13 without ranges, and caps a range read from an ISBN", () => {
    expect(lastStepOf(parsePlotRows("* A\n* B\n"))).toBe(13);
    const rows = parsePlotRows("* Édition 978-2070368228\n* Fuite 2-4\n");
    expect(lastStepOf(rows)).toBe(MAX_LAST_STEP);
    const counts = runningCounts(rows, MAX_LAST_STEP);
    expect([counts[0], counts[2], counts[4], counts[5], counts[977], counts[978], counts[MAX_LAST_STEP]]).toEqual([0, 1, 1, 0, 0, 1, 1]);
    expect(runningCounts(parsePlotRows("* A 1-2\n** B\n* C 2-3\n"), 13).slice(0, 5)).toEqual(Int32Array.from([0, 1, 2, 1, 0]));
  });

  it("draws only the columns in view, and a default window before the pane is measured", () => {
    expect(visibleColumns(0, 280, 28, 1000)).toEqual({ first: 0, last: 14 });
    expect(visibleColumns(2800, 280, 28, 1000)).toEqual({ first: 96, last: 114 });
    expect(visibleColumns(0, 0, 28, 1000).last).toBeLessThan(100);
    expect(visibleColumns(0, 5000, 28, 20)).toEqual({ first: 0, last: 19 });
  });

  it.each([
    ["move", -5, { start: 0, end: 3 }],
    ["move", 2, { start: 4, end: 7 }],
    ["start", 9, { start: 5, end: 5 }],
    ["start", -9, { start: 0, end: 5 }],
    ["end", -9, { start: 2, end: 2 }],
    ["end", 3, { start: 2, end: 8 }],
  ] as const)("a %s drag by %i steps of the bar 2-5 gives %j", (mode, delta, expected) => {
    expect(draggedRange({ start: 2, end: 5 }, mode, delta)).toEqual(expected);
  });

  it("draws a link only between rows that both have a bar", () => {
    const text = "* A 0-1\n:PROPERTIES:\n:ID: a\n:LIENS: b c x\n:END:\n* B 3-4\n:PROPERTIES:\n:ID: b\n:END:\n* C\n:PROPERTIES:\n:ID: c\n:END:\n";
    const rows = parsePlotRows(text);
    const byKey = rowsByKey(rows);
    const ranges = new Map(rows.map((r) => [r.key, effectiveRange(r, byKey)]));
    const curves = linkCurves(rows, ranges, 10, 13);
    expect(curves.map((c) => c.targetId)).toEqual(["b"]);
    // From 8 px past the source's end to the target's start, centre to centre.
    expect(curves[0].path).toBe("M 28 49 C 52 49, 6 79, 30 79");
  });
});

describe("writing a range", () => {
  it.each([
    ["** Fuite 3-5 :action:", "** Fuite :action:"],
    ["** Fuite :action:3-5:", "** Fuite :action:"],
    ["** Fuite :3-5:action:", "** Fuite :action:"],
    ["** Fuite :a:3-5:b:", "** Fuite :a:b:"],
    ["** Fuite :a: :3-5: :b:", "** Fuite :a: :b:"],
    ["** Fuite :3-5:", "** Fuite"],
    ["** Acte 1-2 :4-6:", "** Acte 1-2"],
    ["** Fuite :12-14: 1-2", "** Fuite 1-2"],
    ["** Fuite :x:", "** Fuite :x:"],
    ["** Fuite  sans  étapes", "** Fuite  sans  étapes"],
  ])("takes the range out of %j", (line, expected) => {
    expect(stripStepRange(line)).toBe(expected);
  });

  it("writes ETAPES first in the drawer and leaves every other line alone", () => {
    const text = "* Intrigues\n** Fuite 3-5 :action:\n:PROPERTIES:\n:ID: f\n:END:\nLe héros fuit.\n** Autre 1-2\n";
    const result = setPlotSteps(text, row(text, "Fuite"), 6, 4);
    expect(result).toBe("* Intrigues\n** Fuite :action:\n:PROPERTIES:\n:ETAPES: 4-6\n:ID: f\n:END:\nLe héros fuit.\n** Autre 1-2\n");
    // Read back, the stored range wins over the rest of the title.
    expect(row(result, "Fuite")).toMatchObject({ start: 4, end: 6, rangeSource: "props" });
  });

  it.each([
    [
      "a number range in a title whose steps are stored apart",
      "** La guerre de 1914-1918\n:PROPERTIES:\n:ETAPES: 2-4\n:END:\n",
      "** La guerre de 1914-1918\n:PROPERTIES:\n:ETAPES: 5-7\n:END:\n",
    ],
    [
      "a number range in a title whose steps come from a tag",
      "** La guerre de 1914-1918 :2-4:\n",
      "** La guerre de 1914-1918\n:PROPERTIES:\n:ETAPES: 5-7\n:END:\n",
    ],
    [
      "a heading line whose range tag the stored steps override",
      "** Acte\n*** La guerre de 1914-1918 :x:1-2:\n:PROPERTIES:\n:ETAPES: 2-4\n:END:\n",
      "** Acte\n*** La guerre de 1914-1918 :x:1-2:\n:PROPERTIES:\n:ETAPES: 5-7\n:END:\n",
    ],
    ["the range the steps were read from in the title", "** Fuite 2-4 :x:\n", "** Fuite :x:\n:PROPERTIES:\n:ETAPES: 5-7\n:END:\n"],
  ])("keeps or replaces %s", (_case, text, expected) => {
    const plot = parsePlotRows(`* Intrigues\n${text}`).at(-1)!;
    expect(setPlotSteps(`* Intrigues\n${text}`, plot, 5, 7)).toBe(`* Intrigues\n${expected}`);
  });

  it("reads where the steps come from in the text it writes to, not in the older one of the row", () => {
    const before = "** La guerre de 1914-1918\n";
    const guerre = parsePlotRows(before)[0];
    expect(guerre.rangeSource).toBe("title");
    const stored = "** La guerre de 1914-1918\n:PROPERTIES:\n:ETAPES: 2-4\n:END:\n";
    expect(setPlotSteps(stored, guerre, 5, 7)).toBe(stored.replace("2-4", "5-7"));
  });

  it("finds the heading again when lines were added above it, and does nothing once it is gone", () => {
    const text = "* A\n* Fuite 3-5\n";
    const fuite = row(text, "Fuite");
    expect(setPlotSteps(`* Nouveau\n\n${text}`, fuite, 1, 2)).toBe("* Nouveau\n\n* A\n* Fuite\n:PROPERTIES:\n:ETAPES: 1-2\n:END:\n");
    expect(setPlotSteps("* A\n* Autre\n", fuite, 1, 2)).toBe("* A\n* Autre\n");
  });
});

describe("links between plots", () => {
  const text = "* Intrigues\n** Fuite 1-2\nTexte.\n** Trahison 3-4\n";

  it("gives both plots ids, writes LIENS on the source once, and deletes it with its last id", () => {
    const linked = addPlotLink(text, row(text, "Fuite"), row(text, "Trahison"));
    const [fuite, trahison] = parsePlotRows(linked);
    expect(fuite.id).not.toBe("");
    expect(trahison.id).not.toBe("");
    expect(fuite.id).not.toBe(trahison.id);
    expect(fuite.links).toEqual([trahison.id]);
    expect(addPlotLink(linked, fuite, trahison)).toBe(linked);
    expect(addPlotLink(linked, fuite, fuite)).toBe(linked);
    const unlinked = removePlotLink(linked, fuite, trahison.id);
    expect(unlinked).not.toContain(":LIENS:");
    expect(parsePlotRows(unlinked).map((r) => r.id)).toEqual([fuite.id, trahison.id]);
  });

  it("keeps the other links when one is removed", () => {
    const withLinks = "* A\n:PROPERTIES:\n:LIENS: x y z\n:END:\n";
    expect(removePlotLink(withLinks, row(withLinks, "A"), "y")).toBe("* A\n:PROPERTIES:\n:LIENS: x z\n:END:\n");
  });

  it("finds a line by its text nearest to where it was", () => {
    const lines = "a\nx\nb\nx\nc";
    expect(findLineNear(lines, "x", 4)).toBe(3);
    expect(findLineNear(lines, "x", 0)).toBe(1);
    expect(findLineNear(lines, "absent", 2)).toBe(2);
  });
});
