import { describe, expect, it } from "vitest";
import { flattenSections, parsePlotArcs, parseSections, readChapterPlotLinks, type Section } from "../book/org";
import { badges, dropModeOf, moveTreeRow, toggleChapterLink, togglePlotChapter, treeRows } from "./sectionTreeModel";

const sectionsOf = (text: string) => flattenSections(parseSections(text));
const named = (text: string, title: string): Section => {
  const found = sectionsOf(text).find((section) => section.title === title);
  if (!found) throw new Error(`no section ${title}`);
  return found;
};

describe("rows of the tree", () => {
  it("leaves out level-1 headings of the manuscript, and the plots heading but not other level-1 plots", () => {
    const titles = (text: string, plots: boolean) => treeRows(sectionsOf(text), plots).map((s) => s.title);
    expect(titles("* Partie\n** Un\n*** Sous\n", false)).toEqual(["Un", "Sous"]);
    expect(titles("* Intrigues\n** A\n*** B\n", true)).toEqual(["A", "B"]);
    expect(titles("* A\n** B\n* C\n", true)).toEqual(["A", "B", "C"]);
  });
});

describe("where a dragged row lands", () => {
  const target = { left: 100, top: 200, height: 30 };
  it.each([
    [{ left: 133, top: 260, height: 30 }, "inside"],
    [{ left: 132, top: 190, height: 30 }, "before"],
    [{ left: 132, top: 201, height: 30 }, "after"],
    [{ left: 90, top: 185, height: 30 }, "before"],
  ] as const)("dragged at %j: %s", (dragged, mode) => {
    expect(dropModeOf(dragged, target)).toBe(mode);
  });
  it("has no mode without both boxes", () => {
    expect(dropModeOf(null, target)).toBeNull();
  });
});

describe("moves", () => {
  const LIVRE = "#+title: R\n* Partie\n** Un\n:PROPERTIES:\n:INTRIGUES: a\n:END:\nTexte un.\n** Deux\n*** Sous deux\n*gras* au début.\n** Trois\nFin";

  it("moves a chapter with its drawer and sub-sections, keeping levels and every other line", () => {
    const tree = parseSections(LIVRE);
    const result = moveTreeRow(LIVRE, tree, named(LIVRE, "Un"), named(LIVRE, "Trois"), null);
    expect(result).toEqual({
      text: "#+title: R\n* Partie\n** Deux\n*** Sous deux\n*gras* au début.\n** Trois\nFin\n** Un\n:PROPERTIES:\n:INTRIGUES: a\n:END:\nTexte un.",
      movedLineStart: 7,
    });
    const up = moveTreeRow(LIVRE, tree, named(LIVRE, "Trois"), named(LIVRE, "Un"), null);
    expect(up && up !== "refused" && up.text).toBe(
      "#+title: R\n* Partie\n** Trois\nFin\n** Un\n:PROPERTIES:\n:INTRIGUES: a\n:END:\nTexte un.\n** Deux\n*** Sous deux\n*gras* au début.",
    );
  });

  it("moves the headings the text holds now when the outline is older than the text", () => {
    const tree = parseSections(LIVRE);
    const typed = LIVRE.replace("Texte un.", "Texte un.\nUne ligne de plus.\nEt une autre.");
    const result = moveTreeRow(typed, tree, named(LIVRE, "Trois"), named(LIVRE, "Deux"), null);
    expect(result !== "refused" && result?.text).toBe(typed.replace("** Deux\n*** Sous deux\n*gras* au début.\n** Trois\nFin", "** Trois\nFin\n** Deux\n*** Sous deux\n*gras* au début."));
    const plots = "* Intrigues\n** A\n** B\n";
    const stalePlots = parseSections(plots);
    const flat = flattenSections(stalePlots);
    const renamed = plots.replace("** B", "** B renommée");
    expect(moveTreeRow(renamed, stalePlots, flat[2], flat[1], { mode: "before", maxDepth: 2 })).toBeNull();
    const shifted = `\n\n${plots}`;
    const moved = moveTreeRow(shifted, stalePlots, flat[2], flat[1], { mode: "before", maxDepth: 2 });
    expect(moved !== "refused" && moved?.text).toBe("\n\n* Intrigues\n** B\n** A\n");
  });

  const PLOTS = "* Intrigues\n** A\n:PROPERTIES:\n:ID: a\n:END:\n*** A1\n** B\n** C\n";

  it.each([
    ["B", "A", "inside", 1, "* Intrigues\n** A\n:PROPERTIES:\n:ID: a\n:END:\n*** A1\n*** B\n** C\n"],
    ["C", "A1", "inside", 1, "refused"],
    ["C", "A1", "inside", 2, "* Intrigues\n** A\n:PROPERTIES:\n:ID: a\n:END:\n*** A1\n**** C\n** B\n"],
    ["A", "C", "after", 1, "* Intrigues\n** B\n** C\n** A\n:PROPERTIES:\n:ID: a\n:END:\n*** A1\n"],
    ["A", "Intrigues", "before", 4, "refused"],
    ["A", "A1", "after", 4, "refused"],
  ] as const)("plot %s dropped %3$s %2$s with depth %4$i", (source, target, mode, maxDepth, expected) => {
    const result = moveTreeRow(PLOTS, parseSections(PLOTS), named(PLOTS, source), named(PLOTS, target), { mode, maxDepth });
    expect(result === "refused" || result === null ? result : result.text).toBe(expected);
  });
});

describe("badges", () => {
  it.each([
    [["Quatorze lettr"], ["Quatorze lettr"], 0],
    [["Quinze lettres!"], ["Quinze lettr…"], 0],
    [["a", "b", "c", "d"], ["a", "b"], 2],
  ])("%j shows %j and %i more", (texts, shown, more) => {
    expect(badges(texts)).toEqual({ shown, more, title: texts.join(", ") });
  });
});

describe("link pickers", () => {
  const LIVRE = "* Partie\n** Départ\nTexte.\n** Retour\nFin.\n";
  const PLOTS = "* Intrigues\n** Fuite :action:\n** Trahison\n** Chute\n";

  it("gives every plot its own id, links the plot clicked, and unlinking the last removes both properties", () => {
    const depart = named(LIVRE, "Départ");
    const edit = toggleChapterLink(LIVRE, PLOTS, depart, 1)!;
    expect(edit.intriguesChanged).toBe(true);
    const plots = parsePlotArcs(edit.intrigues);
    expect(new Set(plots.map((p) => p.id)).size).toBe(3);
    expect(plots.every((p) => /^[0-9a-f-]{36}$/.test(p.id))).toBe(true);
    expect(readChapterPlotLinks(edit.livre, 1)).toEqual({ ids: [plots[1].id], titles: ["Trahison"] });

    const second = toggleChapterLink(edit.livre, edit.intrigues, depart, 0)!;
    expect(second.intriguesChanged).toBe(false);
    expect(readChapterPlotLinks(second.livre, 1).titles).toEqual(["Fuite", "Trahison"]);

    const fromPlot = togglePlotChapter(second.livre, edit.intrigues, named(edit.intrigues, "Fuite"), depart)!;
    const last = toggleChapterLink(fromPlot.livre, edit.intrigues, depart, 1)!;
    expect(last.livre).toBe(LIVRE);
  });

  it("does nothing when the chapter or the plot is no longer in the text", () => {
    const depart = named(LIVRE, "Départ");
    expect(toggleChapterLink(LIVRE.replace("Départ", "Arrivée"), PLOTS, depart, 0)).toBeNull();
    expect(toggleChapterLink(LIVRE, PLOTS, depart, 9)).toBeNull();
    expect(togglePlotChapter(LIVRE, PLOTS.replace("Chute", "Ruine"), named(PLOTS, "Chute"), depart)).toBeNull();
  });

  it("links the chapter where it stands now when the outline is older than the manuscript", () => {
    const depart = named(LIVRE, "Départ");
    const typed = `Avant-propos.\n${LIVRE}`;
    const edit = toggleChapterLink(typed, PLOTS, depart, 0)!;
    expect(edit.livre.split("\n").slice(0, 4)).toEqual(["Avant-propos.", "* Partie", "** Départ", ":PROPERTIES:"]);
  });
});
