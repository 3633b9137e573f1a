import { describe, expect, it } from "vitest";
import { cellKind, normalisedTitle, ownPlotTags, parseBookChapters, plotTags, toggleChapterPlot } from "./narrativeModel";
import { parsePlotRows } from "./plotRows";

describe("tags and titles", () => {
  it.each([
    ["Fuite :action:nuit:", ["action", "nuit"]],
    ["Fuite :action: :nuit:", ["action", "nuit"]],
    ["Fuite :Action:title:export:noexport:3-5:", ["action"]],
    ["Fuite 3-5", []],
  ])("%j has the theme tags %j", (title, tags) => {
    expect(plotTags(title)).toEqual(tags);
  });

  it("normalises a title without its tags, keeping a range in the text", () => {
    expect(normalisedTitle("  La  Fuite 3-5 :a:b: ")).toBe("la fuite 3-5");
  });
});

const LIVRE = [
  "*** Avant tout chapitre :fuite:",
  "* Partie :nuit:",
  "** Départ",
  ":PROPERTIES:",
  ":INTRIGUES: a, b;c",
  ":END:",
  "*** Scène :poursuite:poison:",
  ":PROPERTIES:",
  ":INTRIGUES: d",
  ":END:",
  "#+BEGIN_EXPORT html",
  "** Pas un chapitre",
  "#+END_EXPORT",
  "** La trahison :title:",
  "* Annexes",
  "*** Hors chapitre :chute:",
].join("\n");

describe("chapters of the manuscript", () => {
  it("gathers ids, tags and titles of each chapter and of the headings under it", () => {
    const chapters = parseBookChapters(LIVRE);
    expect(chapters.map((c) => [c.index, c.title, c.lineStart])).toEqual([
      [1, "Départ", 2],
      [2, "La trahison", 13],
    ]);
    expect([...chapters[0].explicitIds]).toEqual(["a", "b", "c", "d"]);
    expect([...chapters[0].tags].sort()).toEqual(["nuit", "poison", "poursuite"]);
    expect([...chapters[0].titles]).toEqual(["départ", "scène"]);
    // Headings before the first chapter or after a level-1 heading belong to none.
    expect(chapters.some((c) => c.tags.has("fuite") || c.tags.has("chute"))).toBe(false);
  });

  it("tells explicit links, shared tags and same titles apart; a tag shared with the parent plot matches nothing", () => {
    const plots = parsePlotRows(
      [
        "* Poursuite :nuit:",
        "** Poison :nuit:poison:",
        "* La Trahison",
        "* Départ 2-3",
        "* Fuite",
        ":PROPERTIES:",
        ":ID: d",
        ":END:",
      ].join("\n"),
    );
    const [chapter, trahison] = parseBookChapters(LIVRE);
    const tags = ownPlotTags(plots);
    const kind = (name: string, target = chapter) => {
      const row = plots.find((candidate) => candidate.name === name)!;
      return cellKind(target, row, tags.get(row.key)!, normalisedTitle(row.rawTitle));
    };
    expect(tags.get(plots[1].key)).toEqual(["poison"]);
    expect(kind("Fuite")).toBe("explicit");
    expect(kind("Poison")).toBe("tag");
    expect(kind("Poursuite")).toBe("tag");
    expect(kind("La Trahison", trahison)).toBe("title");
    // The step range is part of the plot's title: "départ 2-3" is not "départ".
    expect(kind("Départ")).toBeNull();
    expect(kind("Fuite", trahison)).toBeNull();
  });
});

describe("linking a chapter from the matrix", () => {
  const livre = "* Partie\n** Départ\nTexte.\n** Retour\nFin.\n";

  it("links, then unlinks, removing both properties with the last plot and changing no other line", () => {
    const [depart] = parseBookChapters(livre);
    const linked = toggleChapterPlot(livre, depart, "id-1", "Fuite");
    expect(linked).toBe("* Partie\n** Départ\n:PROPERTIES:\n:INTRIGUES: id-1\n:INTRIGUES_TITRES: Fuite\n:END:\nTexte.\n** Retour\nFin.\n");
    const twice = toggleChapterPlot(linked, parseBookChapters(linked)[0], "id-2", "Chute");
    expect(twice).toContain(":INTRIGUES: id-1, id-2\n:INTRIGUES_TITRES: Fuite; Chute\n");
    const [again] = parseBookChapters(twice);
    expect(toggleChapterPlot(toggleChapterPlot(twice, again, "id-1", "Fuite"), again, "id-2", "Chute")).toBe(livre);
  });

  it("acts on the chapter heading where it stands now, and on nothing once it is gone", () => {
    const [depart] = parseBookChapters(livre);
    const moved = `Préface.\n\n${livre}`;
    expect(toggleChapterPlot(moved, depart, "x", "X")).toContain("** Départ\n:PROPERTIES:\n:INTRIGUES: x\n");
    expect(toggleChapterPlot("* Partie\n** Autre\n", depart, "x", "X")).toBe("* Partie\n** Autre\n");
  });

  it("adds an id listed only under a sub-heading to the chapter heading itself, and removes it from there again", () => {
    const nested = "** Départ\n*** Scène\n:PROPERTIES:\n:INTRIGUES: x\n:END:\n";
    const [chapter] = parseBookChapters(nested);
    const added = toggleChapterPlot(nested, chapter, "x", "X");
    expect(added).toBe("** Départ\n:PROPERTIES:\n:INTRIGUES: x\n:INTRIGUES_TITRES: X\n:END:\n*** Scène\n:PROPERTIES:\n:INTRIGUES: x\n:END:\n");
    expect(toggleChapterPlot(added, parseBookChapters(added)[0], "x", "X")).toBe(nested);
  });
});
