import { afterEach, describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  BOOK_META_FILE,
  BOOK_META_TEMPLATE,
  clampLayoutValue,
  DEFAULT_FONT_STACK,
  DEFAULT_LAYOUT,
  fontStack,
  loadPreviewFont,
  parsePositiveInt,
  PREVIEW_FONTS,
  readGoals,
  readLayout,
  sectionWordCount,
  setSectionWordGoal,
  writeGoals,
  writeLayout,
} from "./bookMeta";
import { flattenSections, parseSections } from "./outline";

const noGoals = { totalWordGoal: null, periodStart: null, periodEnd: null, periodWordGoal: null };

describe("the settings file template", () => {
  it("is the fourteen lines of a new book", () => {
    expect(BOOK_META_FILE).toBe("book_meta.org");
    const lines = BOOK_META_TEMPLATE.split("\n");
    expect(lines).toHaveLength(15);
    expect(lines[1]).toBe(":ID:       book-meta");
    expect(lines[13]).toBe("* Objectifs par partie");
    expect(lines[14]).toBe("");
  });

  it("reads as no goals and the default layout", () => {
    expect(readGoals(BOOK_META_TEMPLATE, "")).toEqual({ ...noGoals, sectionGoals: {} });
    expect(readLayout(BOOK_META_TEMPLATE)).toEqual(DEFAULT_LAYOUT);
  });
});

describe("parsePositiveInt", () => {
  it.each([
    ["3000", 3000],
    ["  42 mots", 42],
    ["+7", 7],
    ["0", null],
    ["-5", null],
    ["", null],
    ["mille", null],
    [null, null],
  ])("%j gives %j", (text, value) => {
    expect(parsePositiveInt(text)).toBe(value);
  });
});

describe("readGoals", () => {
  it("reads the general goals, later drawers winning, and the goals of sections", () => {
    const meta = [
      "* Objectifs généraux",
      ":PROPERTIES:",
      ":TOTAL_WORD_GOAL: 80000",
      ":PERIOD_START: 2026-01-01",
      ":PERIOD_END:",
      ":PERIOD_WORD_GOAL: 10000",
      ":END:",
      "* Objectifs par partie",
      "** Chapitre 1 :a:",
      "Une note.",
      ":PROPERTIES:",
      ":WORD_GOAL: 2000",
      ":END:",
      "** Chapitre 2",
      ":PROPERTIES:",
      ":WORD_GOAL: zéro",
      ":END:",
      "** Épilogue",
      ":PROPERTIES:",
      ":WORD_GOAL: 500",
      ":END:",
      "* Autre",
      ":PROPERTIES:",
      ":PERIOD_WORD_GOAL:",
      ":PERIOD_START:",
      ":END:",
    ].join("\n");
    const livre = [
      "* Partie",
      ":PROPERTIES:",
      ":WORD_GOAL: 90000",
      ":END:",
      "** Chapitre 1 :title:",
      ":PROPERTIES:",
      ":WORD_GOAL: 3000",
      ":END:",
      "** Chapitre 3",
      ":PROPERTIES:",
      ":WORD_GOAL: 0",
      ":END:",
    ].join("\n");
    expect(readGoals(meta, livre)).toEqual({
      totalWordGoal: 80000,
      periodStart: "2026-01-01",
      periodEnd: null,
      periodWordGoal: null,
      sectionGoals: { "Chapitre 1": 3000, Épilogue: 500 },
    });
  });
});

describe("writeGoals", () => {
  it("writes only the goals given, each in its own line, and nothing when the value is already there", () => {
    expect(writeGoals(BOOK_META_TEMPLATE, noGoals)).toBe(BOOK_META_TEMPLATE);
    expect(writeGoals(BOOK_META_TEMPLATE, { periodEnd: "2026-12-31" })).toBe(
      BOOK_META_TEMPLATE.replace(":PERIOD_END:\n", ":PERIOD_END: 2026-12-31\n"),
    );
    const set = BOOK_META_TEMPLATE.replace(":TOTAL_WORD_GOAL:\n", ":TOTAL_WORD_GOAL: 9000\n");
    expect(writeGoals(set, { totalWordGoal: 9000 })).toBe(set);
    expect(writeGoals(set, { totalWordGoal: null })).toBe(BOOK_META_TEMPLATE);
  });

  it("inserts a drawer under a heading that has none or an open one", () => {
    const meta = "* Objectifs généraux\n:PROPERTIES:\n:X: 1\n* Suite\n";
    const goals = { totalWordGoal: 5, periodStart: "2026-02-01", periodEnd: "2026-03-01", periodWordGoal: 2 };
    expect(writeGoals(meta, goals)).toBe(
      "* Objectifs généraux\n:PROPERTIES:\n:TOTAL_WORD_GOAL: 5\n:PERIOD_START: 2026-02-01\n:PERIOD_END: 2026-03-01\n:PERIOD_WORD_GOAL: 2\n:END:\n:PROPERTIES:\n:X: 1\n* Suite\n",
    );
  });

  it("adds the heading to a file that lacks it, so the goals are kept", () => {
    const meta = "#+title: Métadonnées\n* Mots personnalisés\nxyz\n\n";
    const goals = { totalWordGoal: 1000, periodStart: null, periodEnd: null, periodWordGoal: null };
    const written = writeGoals(meta, goals);
    expect(written.startsWith("#+title: Métadonnées\n* Mots personnalisés\nxyz\n\n* Objectifs généraux\n:PROPERTIES:\n")).toBe(true);
    expect(readGoals(written, "")).toEqual({ ...goals, sectionGoals: {} });
  });

  it("reads back what it wrote", () => {
    const goal = fc.option(fc.integer({ min: 1, max: 10_000_000 }), { nil: null });
    const date = fc.option(fc.constantFrom("2026-01-01", "2026-12-31"), { nil: null });
    const base = fc.constantFrom(BOOK_META_TEMPLATE, "", "* Objectifs généraux\n* Mise en page de l'éditeur\n");
    fc.assert(
      fc.property(base, goal, date, date, goal, (meta, totalWordGoal, periodStart, periodEnd, periodWordGoal) => {
        const goals = { totalWordGoal, periodStart, periodEnd, periodWordGoal };
        expect(readGoals(writeGoals(meta, goals), "")).toEqual({ ...goals, sectionGoals: {} });
      }),
    );
  });
});

describe("setSectionWordGoal", () => {
  const livre = "* Partie\n** Un\n:PROPERTIES:\n:ID: u\n:WORD_GOAL: 10\n:END:\ntexte\n** Deux\ntexte\n** Trois\n:PROPERTIES:\n:WORD_GOAL: 5\n:END:\n";
  const section = (text: string, title: string) => flattenSections(parseSections(text)).find((s) => s.title === title)!;

  it.each([
    ["Un", 3000, livre.replace(":ID: u\n:WORD_GOAL: 10", ":WORD_GOAL: 3000\n:ID: u")],
    ["Deux", 200, livre.replace("** Deux\n", "** Deux\n:PROPERTIES:\n:WORD_GOAL: 200\n:END:\n")],
    ["Deux", null, livre],
    ["Deux", 0, livre],
    ["Trois", null, livre.replace(":WORD_GOAL: 5\n", "")],
    ["Un", null, livre.replace(":WORD_GOAL: 10\n", "")],
  ])("sets %s to %j", (title, goal, expected) => {
    expect(setSectionWordGoal(livre, section(livre, title), goal)).toBe(expected);
  });

  it("finds the section again after lines moved, and writes nothing when it is gone", () => {
    const deux = section(livre, "Deux");
    const moved = "Préface\n" + livre;
    expect(setSectionWordGoal(moved, deux, 200)).toBe("Préface\n" + setSectionWordGoal(livre, deux, 200));
    const renamed = livre.replace("** Deux", "** Deux bis");
    expect(setSectionWordGoal(renamed, deux, 200)).toBe(renamed);
  });

  it("counts the words of a section's own text", () => {
    expect(sectionWordCount({ content: "L'été, aujourd’hui — 12 fois !\n:PROPERTIES:" })).toBe(5);
    expect(sectionWordCount({ content: "" })).toBe(0);
  });
});

describe("preview layout", () => {
  const withLayout = (lines: string[]) => `${BOOK_META_TEMPLATE}\n* Mise en page de l'éditeur\n${lines.join("\n")}\n* Mots personnalisés\nmot\n`;

  it.each([
    [[":PROPERTIES:", ":EDITOR_LINE_HEIGHT: 1,8", ":EDITOR_FONT_SIZE: 40", ":END:"], { lineHeight: 1.8, fontSize: 32 }],
    [[":PROPERTIES:", ":EDITOR_FONT_SIZE: 0", ":EDITOR_MARGIN_X: 12px", ":END:"], { fontSize: 11, marginX: 12 }],
    [[":PROPERTIES:", ":EDITOR_FONT_SIZE: grand", ":EDITOR_MARGIN_Y: Infinity", ":END:"], {}],
    [[":PROPERTIES:", ":EDITOR_FONT_FAMILY:  Lora ", ":END:"], { fontFamily: "Lora" }],
    [["", ":PROPERTIES:", ":EDITOR_FONT_SIZE: 20", ":END:"], {}],
    // a drawer left open does not read the properties of what follows
    [[":PROPERTIES:", ":EDITOR_FONT_SIZE: 20", "texte", ":EDITOR_MARGIN_X: 8"], { fontSize: 20 }],
  ])("reads %j", (lines, changes) => {
    expect(readLayout(withLayout(lines))).toEqual({ ...DEFAULT_LAYOUT, ...changes });
  });

  it("appends the heading and its drawer once, then replaces the drawer", () => {
    const once = writeLayout(BOOK_META_TEMPLATE, DEFAULT_LAYOUT);
    expect(once).toBe(
      BOOK_META_TEMPLATE +
        "\n* Mise en page de l'éditeur\n:PROPERTIES:\n:EDITOR_FONT_SIZE: 17\n:EDITOR_LINE_HEIGHT: 1.65\n:EDITOR_MARGIN_X: 32\n:EDITOR_MARGIN_Y: 24\n:END:\n",
    );
    const layout = { fontSize: 20, lineHeight: 1.5, marginX: 40, marginY: 0, fontFamily: "EB Garamond" };
    const twice = writeLayout(once, layout);
    expect(twice).toBe(once.replace(/:PROPERTIES:\n:EDITOR_FONT_SIZE[^]*$/, ":PROPERTIES:\n:EDITOR_FONT_SIZE: 20\n:EDITOR_LINE_HEIGHT: 1.5\n:EDITOR_MARGIN_X: 40\n:EDITOR_MARGIN_Y: 0\n:EDITOR_FONT_FAMILY: EB Garamond\n:END:\n"));
    expect(readLayout(twice)).toEqual(layout);
  });

  it.each([
    ["no drawer", [] as string[]],
    ["an open drawer", [":PROPERTIES:", ":EDITOR_FONT_SIZE: 30"]],
    ["an open drawer followed by text", [":PROPERTIES:", ":EDITOR_FONT_SIZE: 30", "Texte à garder"]],
  ])("keeps the headings and text after a layout heading with %s", (_, lines) => {
    const meta = withLayout(lines);
    const written = writeLayout(meta, { ...DEFAULT_LAYOUT, fontSize: 12 });
    expect(written.endsWith("* Mots personnalisés\nmot\n")).toBe(true);
    expect(written).toContain(":EDITOR_FONT_SIZE: 12\n");
    expect(written).not.toContain(":EDITOR_FONT_SIZE: 30");
    for (const line of lines.slice(2)) expect(written).toContain(line);
    expect(readLayout(written).fontSize).toBe(12);
  });

  it("reads back the layout it wrote, clamped to the ranges", () => {
    const layout = fc.record({
      fontSize: fc.double({ min: -50, max: 400, noNaN: true }),
      lineHeight: fc.double({ min: -5, max: 10, noNaN: true }),
      marginX: fc.integer({ min: -10, max: 1000 }),
      marginY: fc.integer({ min: -10, max: 1000 }),
      fontFamily: fc.constantFrom("", "Lora", "  Open Sans  "),
    });
    fc.assert(
      fc.property(layout, (value) => {
        expect(readLayout(writeLayout(BOOK_META_TEMPLATE, value))).toEqual({
          fontSize: clampLayoutValue("fontSize", value.fontSize),
          lineHeight: clampLayoutValue("lineHeight", value.lineHeight),
          marginX: clampLayoutValue("marginX", value.marginX),
          marginY: clampLayoutValue("marginY", value.marginY),
          fontFamily: value.fontFamily.trim(),
        });
      }),
    );
  });
});

describe("preview fonts", () => {
  afterEach(() => {
    document.head.innerHTML = "";
  });

  it.each([
    ["Lora", '"Lora", Georgia, serif'],
    ["  Liberation Serif ", '"Liberation Serif", Times New Roman, serif'],
    ["Ma;Police", `"MaPolice", ${DEFAULT_FONT_STACK}`],
    ['x"} body {color:red', `"x body color:red", ${DEFAULT_FONT_STACK}`],
    ["", DEFAULT_FONT_STACK],
    [' ";{} ', DEFAULT_FONT_STACK],
  ])("fontStack(%j)", (name, stack) => {
    expect(fontStack(name)).toBe(stack);
  });

  it("offers thirteen fonts, the first nine from the web-font service", () => {
    expect(PREVIEW_FONTS.map((font) => font.webFont)).toEqual([...Array(9).fill(true), ...Array(4).fill(false)]);
  });

  it("adds a web font's style sheet once, and none for other fonts", () => {
    loadPreviewFont("Source Serif 4");
    loadPreviewFont("Source Serif 4");
    loadPreviewFont("Georgia");
    loadPreviewFont("Inconnue");
    const links = document.head.querySelectorAll("link");
    expect(links).toHaveLength(1);
    const link = links[0] as HTMLLinkElement;
    expect(link.id).toBe("preview-font-source-serif-4");
    expect(link.rel).toBe("stylesheet");
    const url = new URL(link.href);
    expect(url.pathname).toBe("/css2");
    expect(url.search).toBe("?family=Source+Serif+4:ital,wght@0,400;0,600;1,400&display=swap");
  });
});
