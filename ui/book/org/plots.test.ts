import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { flattenSections, parseSections } from "./outline";
import {
  ensurePlotIds,
  linkChapterToPlots,
  listPlotArcs,
  movePlot,
  parsePlotArcs,
  plotBaseLevel,
  readChapterPlotLinks,
  stepRangeFromTags,
  stepRangeFromTitle,
  writeChapterPlotLinks,
} from "./plots";
import { readSectionProperties } from "./properties";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("plot arcs", () => {
  it.each([
    ["* Intrigues\n** A", 2],
    ["* intrigue :plots:\n** A", 2],
    ["* INTRIGUES  \n** A", 2],
    ["* Intrigues secondaires\n** A", 1],
    ["** Intrigues\n* A", 1],
    ["* A\n* B", 1],
  ])("base level of %j is %i", (text, level) => {
    expect(plotBaseLevel(text)).toBe(level);
  });

  it.each([
    [["x", "1-3", "4-5"], { start: 1, end: 3 }],
    [["1-", "12-40"], { start: 12, end: 40 }],
    [["a1-3", "1–3"], null],
    [[], null],
  ])("step range of the tags %j", (tags, range) => {
    expect(stepRangeFromTags(tags)).toEqual(range);
  });

  it.each([
    ["Trahison 4 – 6", { start: 4, end: 6 }],
    ["Fuite 2-3 puis 5-9", { start: 2, end: 3 }],
    ["Siège 7\u2014 10", { start: 7, end: 10 }],
    ["Sans étape", null],
  ])("step range of the title %j", (title, range) => {
    expect(stepRangeFromTitle(title)).toEqual(range);
  });

  it("reads the plots under an Intrigues heading with their ids and ranges", () => {
    const text = [
      "* Intrigues", // 0
      "** Vengeance :1-3:", // 1
      ":PROPERTIES:", // 2
      ":ID:  v1 ", // 3
      ":END:", // 4
      "** Amour", // 5
      "*** Rencontre", // 6
      "** Trahison 4 – 6 :noir:", // 7
      "* Notes", // 8
    ].join("\n");
    expect(parsePlotArcs(text)).toEqual([
      { id: "v1", name: "Vengeance", lineStart: 1, lineEnd: 4, start: 1, end: 3 },
      { id: "", name: "Amour", lineStart: 5, lineEnd: 5, start: 0, end: 1 },
      { id: "", name: "Rencontre", lineStart: 6, lineEnd: 6, start: 1, end: 2 },
      { id: "", name: "Trahison 4 – 6", lineStart: 7, lineEnd: 7, start: 4, end: 6 },
    ]);
    expect(listPlotArcs(text)[0]).toEqual({ id: "v1", name: "Vengeance", lineStart: 1, start: 1, end: 3 });
  });

  // Headings that would hold a reader trying every start of a range against the rest of the
  // line: at these lengths a quadratic reading runs far past the test's time limit.
  it.each([
    ["steps chained without end", "La lettre " + "1-".repeat(300_000), { start: 1, end: 1 }],
    ["digits and dashes that never close a range", "La lettre " + "1 -".repeat(200_000) + " fin", { start: 1, end: 1 }],
    // No range: the first plot without one takes the first step.
    ["a run of digits without a dash", "La lettre " + "7".repeat(600_000), { start: 0, end: 1 }],
  ])("reads a plot heading of %s in one pass", (_name, title, range) => {
    const [plot] = listPlotArcs(`* Intrigues\n** ${title}\n`);
    expect(plot.name).toBe(title);
    expect({ start: plot.start, end: plot.end }).toEqual(range);
  });

  it("takes level-1 headings as plots without an Intrigues heading, and leaves an intrigues title out", () => {
    expect(parsePlotArcs("* A\n** intrigues\n* B").map((plot) => plot.name)).toEqual(["A", "B"]);
  });
});

describe("plot arcs and the timeline's stored steps", () => {
  it("read the steps a drag stored before the tag or the title, so the dashboard keeps them", () => {
    const text = "* Intrigues\n** Fuite :1-2:\n:PROPERTIES:\n:ETAPES: 9-6\n:END:\n** Chute 3-4\n:PROPERTIES:\n:ETAPES: 5-8\n:END:\n** Trahison :2-3:\n";
    expect(parsePlotArcs(text).map(({ name, start, end }) => [name, start, end])).toEqual([
      ["Fuite", 6, 9],
      ["Chute 3-4", 5, 8],
      ["Trahison", 2, 3],
    ]);
  });
});

describe("ensurePlotIds", () => {
  it("gives each plot without an id its own drawer and a different id", () => {
    const text = "* Intrigues\n** A\ntexte\n** B\n:PROPERTIES:\n:ETAPES: 1-2\n:END:\n** C\n** D\n:PROPERTIES:\n:ID: d\n:END:\n";
    const result = ensurePlotIds(text);
    expect(result.changed).toBe(true);
    const plots = parsePlotArcs(result.text);
    expect(plots.map((plot) => plot.name)).toEqual(["A", "B", "C", "D"]);
    const ids = plots.map((plot) => plot.id);
    ids.slice(0, 3).forEach((id) => expect(id).toMatch(UUID));
    expect(new Set(ids).size).toBe(4);
    expect(ids[3]).toBe("d");
    expect(readSectionProperties(result.text, plots[1].lineStart)).toEqual({ ID: ids[1], ETAPES: "1-2" });
    expect(result.text.split("\n").filter((line) => !line.startsWith(":ID: ") || line === ":ID: d")).toEqual(
      "* Intrigues\n** A\n:PROPERTIES:\n:END:\ntexte\n** B\n:PROPERTIES:\n:ETAPES: 1-2\n:END:\n** C\n:PROPERTIES:\n:END:\n** D\n:PROPERTIES:\n:ID: d\n:END:\n".split("\n"),
    );
  });

  it("gives every plot an id, keeps the ids there were and changes no other line", () => {
    const line = fc.constantFrom(
      "* Intrigues", "** Plot", "*** Sous-plot", "* Autre", "texte", "", ":PROPERTIES:", ":ID: x1", ":ETAPES: 1-2", ":END:",
      "#+BEGIN_COMMENT", "#+END_COMMENT", "*gras*",
    );
    const isAdded = (text: string) => text === ":PROPERTIES:" || text === ":END:" || UUID.test(text.replace(/^:ID: /, ""));
    fc.assert(
      fc.property(fc.array(line, { minLength: 1, maxLength: 25 }), (lines) => {
        const text = lines.join("\n");
        const before = parsePlotArcs(text);
        const result = ensurePlotIds(text);
        const after = parsePlotArcs(result.text);
        expect(result.changed).toBe(before.some((plot) => plot.id === ""));
        expect(after.map((plot) => plot.name)).toEqual(before.map((plot) => plot.name));
        after.forEach((plot, k) => expect(plot.id).toBe(before[k].id || plot.id));
        expect(after.every((plot) => plot.id !== "")).toBe(true);
        expect(result.text.split("\n").filter((l) => !isAdded(l))).toEqual(lines.filter((l) => !isAdded(l)));
      }),
    );
  });

  it("returns the same text when every plot has an id", () => {
    const text = "* A\n:PROPERTIES:\n:ID: a\n:END:\n";
    expect(ensurePlotIds(text)).toEqual({ text, changed: false });
  });
});

describe("movePlot", () => {
  const plots = [
    "* Intrigues", // 0
    "** A", // 1
    "*Important* : corps de A.", // 2
    "*** A.1", // 3
    "** B", // 4
    "*** B.1", // 5
    "**** B.1.a", // 6
    "** C", // 7
    "",
  ].join("\n");
  const idOf = (text: string, title: string) => flattenSections(parseSections(text)).find((s) => s.title === title)!.id;
  const move = (source: string, target: string, position: "before" | "after" | "inside", depth = 2) =>
    movePlot(plots, idOf(plots, source), idOf(plots, target), position, depth);

  it.each([
    ["A after C", "A", "C", "after" as const, ["* Intrigues", "** B", "*** B.1", "**** B.1.a", "** C", "** A", "*Important* : corps de A.", "*** A.1", ""], 5],
    ["C before A", "C", "A", "before" as const, ["* Intrigues", "** C", "** A", "*Important* : corps de A.", "*** A.1", "** B", "*** B.1", "**** B.1.a", ""], 1],
    ["C inside A, as its last child", "C", "A", "inside" as const, ["* Intrigues", "** A", "*Important* : corps de A.", "*** A.1", "*** C", "** B", "*** B.1", "**** B.1.a", ""], 4],
    ["B.1 before A, one level up with its child", "B.1", "A", "before" as const, ["* Intrigues", "** B.1", "*** B.1.a", "** A", "*Important* : corps de A.", "*** A.1", "** B", "** C", ""], 1],
  ])("moves %s", (_, source, target, position, lines, movedLineStart) => {
    expect(move(source, target, position)).toEqual({ text: lines.join("\n"), movedLineStart });
  });

  it.each([
    ["onto itself", "A", "A", "after" as const, 2],
    ["into its own sub-plot", "B", "B.1", "before" as const, 2],
    ["before the level-1 heading above the plots", "A", "Intrigues", "before" as const, 2],
    ["inside a plot at the deepest allowed level", "C", "B.1.a", "inside" as const, 2],
    ["with sub-plots that would go too deep", "B", "A.1", "inside" as const, 2],
  ])("refuses a move %s", (_, source, target, position, depth) => {
    expect(move(source, target, position, depth)).toBeNull();
  });

  it("keeps every line's text but for heading asterisks", () => {
    const flat = flattenSections(parseSections(plots));
    fc.assert(
      fc.property(fc.nat(20), fc.nat(20), fc.constantFrom("before" as const, "after" as const, "inside" as const), fc.integer({ min: 1, max: 4 }), (a, b, position, depth) => {
        const result = movePlot(plots, flat[a % flat.length].id, flat[b % flat.length].id, position, depth);
        if (!result) return;
        const strip = (text: string) => text.split("\n").map((line) => line.replace(/^\*+ /, "")).sort();
        expect(strip(result.text)).toEqual(strip(plots));
        expect(result.text.endsWith("\n")).toBe(true);
      }),
    );
  });
});

describe("chapter links", () => {
  const livre = "* Partie\n** Chapitre 1\n:PROPERTIES:\n:WORD_GOAL: 3000\n:END:\ntexte\n** Chapitre 2\n";
  const intrigues = "* Intrigues\n** Vengeance :1-3:\n:PROPERTIES:\n:ID: v1\n:END:\n** Amour\n** Trahison\n:PROPERTIES:\n:ID: t1\n:END:\n";

  it("writes the ids and names and reads them back", () => {
    const written = writeChapterPlotLinks(livre, 1, [
      { id: "t1", name: "Trahison :noir:" },
      { id: "v1", name: "Vengeance" },
    ]);
    expect(written).toBe(
      "* Partie\n** Chapitre 1\n:PROPERTIES:\n:INTRIGUES: t1, v1\n:INTRIGUES_TITRES: Trahison; Vengeance\n:WORD_GOAL: 3000\n:END:\ntexte\n** Chapitre 2\n",
    );
    expect(readChapterPlotLinks(written, 1)).toEqual({ ids: ["t1", "v1"], titles: ["Trahison", "Vengeance"] });
    expect(readChapterPlotLinks(livre, 6)).toEqual({ ids: [], titles: [] });
  });

  it("links in the order of the plots file and gives plots their ids first", () => {
    const result = linkChapterToPlots(livre, intrigues, 6, ["t1", "v1"]);
    expect(result.changedIntrigueFile).toBe(true);
    expect(parsePlotArcs(result.intrigues).map((plot) => plot.id)[1]).toMatch(UUID);
    expect(readChapterPlotLinks(result.livre, 6)).toEqual({ ids: ["v1", "t1"], titles: ["Vengeance", "Trahison"] });
  });

  it("removes the link, and the drawer it leaves empty, for no plot", () => {
    const linked = writeChapterPlotLinks(livre, 6, [{ id: "v1", name: "Vengeance" }]);
    const cleared = linkChapterToPlots(linked, ensurePlotIds(intrigues).text, 6, []);
    expect(cleared.livre).toBe(livre);
    expect(cleared.changedIntrigueFile).toBe(false);
  });

  it("writes nothing to a line that is no heading any more", () => {
    expect(writeChapterPlotLinks(livre, 5, [{ id: "v1", name: "V" }])).toBe(livre);
    expect(linkChapterToPlots(livre, intrigues, 5, ["v1"])).toEqual({ livre, intrigues, changedIntrigueFile: false });
  });
});
