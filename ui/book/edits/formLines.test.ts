// What each form writes: the lines of the fields the author changed, and no other line. A line
// the author did not touch that a form rewrote anyway (a trailing blank, a reordered drawer)
// would meet another program's edit of it as a clash, and a choice could empty it.
import { describe, expect, it } from "vitest";
import { parseTasks, setTaskBookLine, setTaskDescription, setTaskStatus } from "../../notes/tasks";
import { BOOK_META_TEMPLATE, parseCharacters, parseGlossary, parseSections, setCharacterFields, setSectionWordGoal, upsertGlossaryEntry, writeGoals } from "../org";
import { diffLines, type LineHunk } from "./lineDiff";

const META = BOOK_META_TEMPLATE.replace(":PERIOD_START:", ":PERIOD_START: 2026-01-01");
const SHEET = "* Personnages\n** Alice\n:PROPERTIES:\n:ID: a\n:END:\n- nom: Alice\n- objectifs: fuir\n- alias: Lili\nNote libre.\n";
const GLOSSARY = "* Glossaire\n** Brume\n   Vapeur légère.\n** Amer\n   Repère côtier.\n** Jusant\n   Marée descendante.\n";
const TASKS = "* Tâches\n** TODO Relire\n:PROPERTIES:\n:LIVRE_LINE: 12\n:ID: t\n:END:\n\nAncien texte.\n*** Sous-tâche\n** WAITING Appeler\n";
const LIVRE = "* Partie\n** Un\n:PROPERTIES:\n:WORD_GOAL: 10\n:ID: u\n:END:\ntexte\n";

const task = (text: string, title: string) => parseTasks(text).find((candidate) => candidate.title === title)!;
const section = (text: string, title: string) => parseSections(text).flatMap((part) => [part, ...part.children]).find((s) => s.title === title)!;

const cases: [string, string, (text: string) => string, LineHunk[]][] = [
  ["goals: a total goal typed", META, (text) => writeGoals(text, { totalWordGoal: 80000 }), [{ start: 7, end: 8, lines: [":TOTAL_WORD_GOAL: 80000"] }]],
  ["goals: the period's end chosen", META, (text) => writeGoals(text, { periodEnd: "2026-12-31" }), [{ start: 9, end: 10, lines: [":PERIOD_END: 2026-12-31"] }]],
  ["goals: a goal cleared", META, (text) => writeGoals(text, { periodStart: null }), [{ start: 8, end: 9, lines: [":PERIOD_START:"] }]],
  ["goals: a value typed again as it stands", META, (text) => writeGoals(text, { periodStart: "2026-01-01", periodEnd: null }), []],
  [
    "character sheet: one field",
    SHEET,
    (text) => setCharacterFields(text, parseCharacters(text)[0], { objectifs: "revenir" }),
    [{ start: 6, end: 7, lines: ["- objectifs: revenir"] }],
  ],
  [
    "glossary: a definition",
    GLOSSARY,
    (text) => upsertGlossaryEntry(text, "Amer", "Repère visible du large.", parseGlossary(text)),
    [{ start: 4, end: 5, lines: ["   Repère visible du large."] }],
  ],
  ["tasks: a status", TASKS, (text) => setTaskStatus(text, task(text, "Appeler"), "DONE"), [{ start: 9, end: 10, lines: ["** DONE Appeler"] }]],
  [
    "tasks: a description",
    TASKS,
    (text) => setTaskDescription(text, task(text, "Relire"), "Nouveau texte."),
    [{ start: 7, end: 8, lines: ["Nouveau texte."] }],
  ],
  ["tasks: a book line", TASKS, (text) => setTaskBookLine(text, task(text, "Relire"), 40), [{ start: 3, end: 4, lines: [":LIVRE_LINE: 41"] }]],
  ["goals per part: a part's goal", LIVRE, (text) => setSectionWordGoal(text, section(text, "Un"), 25), [{ start: 3, end: 4, lines: [":WORD_GOAL: 25"] }]],
];

describe("a form writes only the fields the author changed", () => {
  it.each(cases)("%s", (_name, before, write, changed) => {
    expect(diffLines(before.split("\n"), write(before).split("\n"))).toEqual(changed);
  });
});
