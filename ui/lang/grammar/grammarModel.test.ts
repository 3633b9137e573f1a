import { diagnosticCount, lintGutter } from "@codemirror/lint";
import { Compartment, EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setCommandChannel } from "../../platform/commands";
import { autoCheckRange, chapterTitlesIn } from "./checkRange";
import { addCustomWord, readCustomWords } from "./customWords";
import { applyIssueReplacement, checkGrammar, isIssueStillValid, LineReader, type GrammarIssue } from "./grammarIssues";
import { editorActionLabel, grammarLinter, issueDiagnostics } from "./grammarLinter";
import { buildKnownNames, isKnownNameIssue } from "./knownNames";
import { panelFixLabel } from "./GrammarPanel";

function issue(line: number, column: number, length: number, extra: Partial<GrammarIssue> = {}): GrammarIssue {
  return {
    line,
    column,
    length,
    message: "m",
    short_message: "",
    replacements: [],
    rule_id: "r",
    issue_type: "orthographe",
    context: "",
    ...extra,
  };
}

afterEach(() => setCommandChannel(null));

describe("issue spans", () => {
  it("notes each issue's text in UTF-16 units of the checked lines", async () => {
    const sent: Record<string, unknown>[] = [];
    setCommandChannel({
      invoke: async (_name, args) => {
        sent.push(args ?? {});
        return [issue(1, 3, 5), issue(7, 0, 2)];
      },
    });
    // The emoji takes two units: the span after it is "sourri", not "ourri ".
    const issues = await checkGrammar("* Titre\n😀 sourri ici", "fr", undefined);
    expect(sent).toEqual([{ content: "* Titre\n😀 sourri ici", lang: "fr", cliPath: null, languagetoolUrl: null }]);
    expect(issues.map((found) => found.text)).toEqual(["sourr", ""]);
  });

  it("holds an issue valid only while its words stand at its place", () => {
    const found = issue(1, 3, 6, { text: "sourri" });
    const cases: [string, boolean][] = [
      ["Titre\nLa sourri dort.", true],
      ["Titre\nLa souris dort.", false],
      ["Nouveau\nTitre\nLa sourri dort.", false],
      ["Titre", false],
    ];
    for (const [text, valid] of cases) {
      expect(isIssueStillValid(text, found), text).toBe(valid);
      expect(isIssueStillValid(text.split("\n"), found), text).toBe(valid);
      expect(isIssueStillValid(new LineReader(text), found), text).toBe(valid);
    }
    expect(isIssueStillValid("anything", issue(9, 0, 3))).toBe(true);
  });

  it("replaces exactly the span, and pads a missing line", () => {
    expect(applyIssueReplacement("Titre\nLa sourri dort.\nFin.", issue(1, 3, 6), "souris")).toBe("Titre\nLa souris dort.\nFin.");
    expect(applyIssueReplacement("a", issue(2, 0, 0), "x")).toBe("a\n\nx");
  });

  it("reads lines on demand and stops at the text's end", () => {
    const lines = new LineReader("un\ndeux\n\ntrois");
    expect([0, 1, 2, 3, 4, -1].map((n) => lines.line(n))).toEqual(["un", "deux", "", "trois", undefined, undefined]);
  });
});

describe("known names", () => {
  const known = buildKnownNames(["Jean Dupont", " Aveyron ", "", "Marie-Claire"]);
  it.each([
    ["Jean", true],
    ["jean dupont", true],
    ["l'Aveyron", true],
    ["l’Aveyron", true],
    ["Claire", true],
    ["Jean mange", false],
    ["  ", false],
    ["d'", false],
  ])("%s hidden: %s", (text, hidden) => {
    expect(isKnownNameIssue(issue(0, 0, 1, { text }), known)).toBe(hidden);
  });

  it("hides nothing without names or without text", () => {
    expect(isKnownNameIssue(issue(0, 0, 1, { text: "Jean" }), new Set())).toBe(false);
    expect(isKnownNameIssue(issue(0, 0, 1), known)).toBe(false);
  });
});

describe("custom words", () => {
  it.each([
    ["an empty file gets the heading", "", "Zorglub", "\n\n* Mots personnalisés\n- Zorglub\n"],
    ["a file without the heading keeps its text first", "* Objectifs\n:PROPERTIES:\n:END:\n\n\n", "mot", "* Objectifs\n:PROPERTIES:\n:END:\n\n* Mots personnalisés\n- mot\n"],
    ["a word listed in another case changes nothing", "* Mots personnalisés\n- mot\n", "Mot", "* Mots personnalisés\n- mot\n"],
    ["a blank word changes nothing", "* Objectifs\n", "  ", "* Objectifs\n"],
    [
      "the item goes right after the section's last item",
      "* Mots personnalisés\n- un\n- deux\n\n\n* Autre\n- x\n",
      " trois ",
      "* Mots personnalisés\n- un\n- deux\n- trois\n\n\n* Autre\n- x\n",
    ],
    ["an empty section takes the item under its heading", "* Mots personnalisés\n\n* Autre\n", "un", "* Mots personnalisés\n- un\n\n* Autre\n"],
  ])("%s", (_, text, word, expected) => {
    expect(addCustomWord(text, word)).toBe(expected);
  });

  it("reads the items of the level-1 heading only, in any case", () => {
    const meta = "** Mots personnalisés\n- faux\n* MOTS PERSONNALISÉS  \n-  Élodie \ntexte\n-\n  - Zorg\n* Objectifs\n- non\n";
    expect(readCustomWords(meta)).toEqual(["Élodie", "Zorg"]);
    expect(readCustomWords("* Objectifs\n- a\n")).toEqual([]);
  });
});

describe("editor marks", () => {
  const doc = Text.of(["* Titre", "La sourri dort.", "Fin"]);
  it("maps issues to ranges of the document, clamped to their line", () => {
    const marks = issueDiagnostics(doc, [
      issue(1, 3, 6, { text: "sourri", short_message: "Orthographe : sourri" }),
      issue(2, 1, 10, { issue_type: "style", message: "long" }),
      issue(2, 8, 2),
      issue(3, 0, 1),
      issue(1, 3, 6, { text: "souris" }),
    ]);
    expect(marks.map(({ from, to, severity, message }) => ({ from, to, severity, message }))).toEqual([
      { from: 11, to: 17, severity: "warning", message: "Orthographe : sourri" },
      { from: 25, to: 27, severity: "info", message: "long" },
    ]);
  });

  it("offers the first four replacements, their labels cut beyond 40 units", () => {
    const long = "x".repeat(41);
    const [mark] = issueDiagnostics(doc, [issue(1, 3, 6, { replacements: [long, "x".repeat(40), "c", "d", "e"] })]);
    expect(mark.actions!.map((action) => action.name)).toEqual([`→ ${"x".repeat(37)}…`, `→ ${"x".repeat(40)}`, "→ c", "→ d"]);
    expect(editorActionLabel("")).toBe("→ ");
    expect(panelFixLabel("y".repeat(29))).toBe(`→ ${"y".repeat(25)}…`);
    expect(panelFixLabel("y".repeat(28))).toBe(`→ ${"y".repeat(28)}`);
  });
});

describe("automatic check range", () => {
  const text = ["#+title: T", "* Partie", "** Chap 1", "a", "b", "*** Scène", "c", "** Chap 2", "d"].join("\n");
  it("sends the chapter around the caret of a whole file, and all of a scoped chapter", () => {
    const exact = { min: 0 };
    expect(autoCheckRange(text, 4, false, exact)).toEqual({ startLine: 2, endLine: 7, content: "** Chap 1\na\nb\n*** Scène\nc" });
    expect(autoCheckRange(text, 0, false, exact)).toEqual({ startLine: 0, endLine: 1, content: "#+title: T" });
    expect(autoCheckRange(text, 99, false, exact)).toEqual({ startLine: 7, endLine: 9, content: "** Chap 2\nd" });
    expect(autoCheckRange(text, 4, true, exact).content).toBe(text);
  });

  it("takes the next chapters along while the chapter is short, as the lines before the first heading are", () => {
    expect(autoCheckRange(text, 0, false, { min: 12 })).toEqual({ startLine: 0, endLine: 2, content: "#+title: T\n* Partie" });
    expect(autoCheckRange(text, 0, false).content).toBe(text);
  });

  it("narrows a chapter longer than the budget to the paragraphs around the caret", () => {
    const lines = ["* Long", ...Array.from({ length: 100 }, (_, i) => `ligne ${String(i).padStart(3, "0")}`)];
    const range = autoCheckRange(lines.join("\n"), 50, true, { max: 50 });
    expect(range.content.length).toBeLessThanOrEqual(50);
    expect(range.startLine).toBeLessThanOrEqual(50);
    expect(range.endLine).toBeGreaterThan(50);
    expect(range.content).toBe(lines.slice(range.startLine, range.endLine).join("\n"));
    expect(range.endLine - range.startLine).toBe(5);
  });

  it("names the chapters a checked range touches by their headings, without tags", () => {
    const tagged = ["", "#+title: T", "* Partie :brouillon:", "** Chap 1", "a", "*** Scène", "c", "** Chap 2", "d"].join("\n");
    const cases: [number, number, string[]][] = [
      [0, 2, []],
      [0, 4, ["Partie", "Chap 1"]],
      [4, 7, ["Chap 1"]],
      [5, 9, ["Chap 1", "Chap 2"]],
      [7, 99, ["Chap 2"]],
    ];
    for (const [start, end, titles] of cases) expect(chapterTitlesIn(tagged, start, end)).toEqual(titles);
  });
});

describe("editor marks over time", () => {
  afterEach(() => vi.useRealTimers());

  it("marks the issues after an edit, and without issues clears the marks once and runs nothing at each pause", async () => {
    vi.useFakeTimers();
    const marks = new Compartment();
    let transactions = 0;
    const view = new EditorView({
      state: EditorState.create({
        doc: "* Titre\nLa sourri dort.\nFin",
        extensions: [lintGutter(), marks.of(grammarLinter([issue(1, 3, 6, { text: "sourri" })])), EditorView.updateListener.of(() => transactions++)],
      }),
      parent: document.body,
    });
    try {
      await vi.advanceTimersByTimeAsync(1000);
      expect(diagnosticCount(view.state)).toBe(1);
      view.dispatch({ effects: marks.reconfigure(grammarLinter([])) });
      await vi.advanceTimersByTimeAsync(0);
      expect(diagnosticCount(view.state)).toBe(0);
      // Typing with no issues: the keystroke's own transaction and nothing after the pause.
      transactions = 0;
      view.dispatch({ changes: { from: view.state.doc.length, insert: " !" } });
      await vi.advanceTimersByTimeAsync(2000);
      expect(transactions).toBe(1);
    } finally {
      view.destroy();
    }
  });
});
