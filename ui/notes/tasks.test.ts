import { describe, expect, it } from "vitest";
import { findTask, parseTasks, setTaskBookLine, setTaskDescription, setTaskStatus, taskBookLine, type Task } from "./tasks";

const taches = [
  "#+title: Tâches", // 0
  "* TODO Relire le chapitre 3", // 1
  ":PROPERTIES:", // 2
  ":LIVRE_LIGNE: 7", // 3
  ":END:", // 4
  "SCHEDULED: <2026-12-20 dim.>", // 5
  "Vérifier les dates.", // 6
  "", // 7
  "Puis la météo.", // 8
  "", // 9
  "** TODO Sous-tâche imbriquée", // 10
  "Texte de la sous-tâche.", // 11
  "* waiting Réponse de l'éditrice", // 12
  "Appel : 3 fois sans réponse", // 13
  "* Divers", // 14
  "- done acheter un carnet", // 15
  "  + TODO noter les noms", // 16
  "* DONE Scène finale", // 17
  "Voir livre@120 puis :", // 18
  ":PROPERTIES:", // 19
  ":LINE: 5", // 20
  ":END:", // 21
  "",
].join("\n");

const byTitle = (text: string, title: string): Task => {
  const task = parseTasks(text).find((candidate) => candidate.title === title);
  if (!task) throw new Error(`no task ${title}`);
  return task;
};

describe("parseTasks", () => {
  it("lists heading and list-item tasks in file order, nested tasks inside a heading task excluded", () => {
    expect(parseTasks(taches).map((t) => [t.id, t.status, t.title, t.headingLevel, t.lineEnd, t.livreLine, t.listMarker ?? null])).toEqual([
      ["heading:Relire le chapitre 3#1", "TODO", "Relire le chapitre 3", 1, 11, 6, null],
      ["heading:Réponse de l'éditrice#1", "WAITING", "Réponse de l'éditrice", 1, 13, null, null],
      ["item:acheter un carnet#1", "DONE", "acheter un carnet", 0, 15, null, "-"],
      ["item:noter les noms#1", "TODO", "noter les noms", 0, 16, null, "+"],
      ["heading:Scène finale#1", "DONE", "Scène finale", 1, 22, 119, null],
    ]);
  });

  it("reads the description without drawer and planning line, stopping at the sub-heading", () => {
    expect(byTitle(taches, "Relire le chapitre 3").description).toBe("Vérifier les dates.\n\nPuis la météo.");
  });

  it("keeps a carriage return of a CRLF file out of the title", () => {
    expect(parseTasks("* TODO Écrire\r\nCorps\r\n")[0]).toMatchObject({ title: "Écrire", description: "Corps" });
  });
});

describe("taskBookLine", () => {
  it.each([
    ["drawer LIVRE_LINE", ["* TODO a", ":PROPERTIES:", ":LIVRE_LINE: 42", ":END:"], 41],
    ["drawer name in any case, blanks around the number", ["* TODO a", ":PROPERTIES:", ":livre_ligne:   7  ", ":END:"], 6],
    ["line 0 reads as the first line", ["* TODO a", ":PROPERTIES:", ":LINE: 0", ":END:"], 0],
    ["body livre@120", ["* TODO a", "voir livre@120"], 119],
    ["body L: 12", ["* TODO a", "cf. L: 12"], 11],
    ["a body mention above the drawer wins", ["* TODO a", "Livre : 3", ":PROPERTIES:", ":LIVRE_LINE: 42", ":END:"], 2],
    ["a word ending in l is no mention", ["* TODO a", "Appel : 3", "Total@4"], null],
    ["the heading line itself is not read", ["* TODO livre@5"], null],
    ["nothing", ["* TODO a", "rien"], null],
  ])("%s", (_name, lines, expected) => {
    expect(taskBookLine(lines, 0, lines.length - 1)).toBe(expected);
  });
});

describe("setTaskStatus", () => {
  it.each([
    ["* todo écrire :urgent:", "DONE", "* DONE écrire :urgent:"],
    ["***   WAITING   réponse", "TODO", "*** TODO réponse"],
    ["  - todo acheter", "WAITING", "  - WAITING acheter"],
    ["* TODO crlf\r", "DONE", "* DONE crlf\r"],
  ] as const)("%j -> %s", (line, status, expected) => {
    const text = `${line}\nsuite`;
    expect(setTaskStatus(text, parseTasks(text)[0], status)).toBe(`${expected}\nsuite`);
  });

  it("changes nothing when the task's line no longer matches", () => {
    const task = parseTasks("* TODO a\n")[0];
    expect(setTaskStatus("* Plus une tâche\n", task, "DONE")).toBe("* Plus une tâche\n");
  });

  it("finds the task by its line in the current text", () => {
    const old = parseTasks("* TODO a\n* TODO b\n")[1];
    expect(setTaskStatus("* TODO a\n* TODO b\n", { ...old, lineStart: 0 }, "DONE")).toBe("* TODO a\n* DONE b\n");
  });
});

describe("setTaskBookLine", () => {
  it.each([
    ["adds a drawer under the heading", "* TODO a\nTexte\n", 41, "* TODO a\n:PROPERTIES:\n:LIVRE_LINE: 42\n:END:\nTexte\n"],
    [
      "puts the line first in the drawer and drops every old book-line property",
      "* TODO a\n:PROPERTIES:\n:ID: x\n:LINE: 3\n:livre_ligne: 4\n:END:\n",
      9,
      "* TODO a\n:PROPERTIES:\n:LIVRE_LINE: 10\n:ID: x\n:END:\n",
    ],
    ["clearing leaves an empty drawer", "* TODO a\n:PROPERTIES:\n:LIVRE_LINE: 42\n:END:\n", null, "* TODO a\n:PROPERTIES:\n:END:\n"],
    ["clearing without a drawer changes nothing", "* TODO a\nTexte\n", null, "* TODO a\nTexte\n"],
    [
      "a drawer of the next task is not touched",
      "* TODO a\n* TODO b\n:PROPERTIES:\n:LIVRE_LINE: 2\n:END:\n",
      4,
      "* TODO a\n:PROPERTIES:\n:LIVRE_LINE: 5\n:END:\n* TODO b\n:PROPERTIES:\n:LIVRE_LINE: 2\n:END:\n",
    ],
  ])("%s", (_name, text, line, expected) => {
    expect(setTaskBookLine(text, parseTasks(text)[0], line)).toBe(expected);
  });

  it("reads back what it wrote", () => {
    const text = setTaskBookLine(taches, byTitle(taches, "Relire le chapitre 3"), 99);
    expect(byTitle(text, "Relire le chapitre 3").livreLine).toBe(99);
  });
});

describe("setTaskDescription", () => {
  it.each([
    [
      "keeps drawer and planning lines, the paragraphs' blank lines and the sub-heading",
      "* TODO a\n:PROPERTIES:\n:ID: 1\n:END:\nDEADLINE: <2026-12-24>\nancien\n\n** sous\ntexte\n",
      "Premier.\n\nSecond.",
      "* TODO a\n:PROPERTIES:\n:ID: 1\n:END:\nDEADLINE: <2026-12-24>\n\nPremier.\n\nSecond.\n\n** sous\ntexte\n",
    ],
    ["no drawer: no blank line first", "* TODO a\nancien\n* TODO b\n", "  neuf  ", "* TODO a\nneuf\n* TODO b\n"],
    ["emptied text", "* TODO a\nancien\nautre\n", "   ", "* TODO a\n"],
    ["a list item has no text of its own to replace", "- TODO a\nparagraphe\n", "x", "- TODO a\nparagraphe\n"],
  ])("%s", (_name, text, description, expected) => {
    expect(setTaskDescription(text, parseTasks(text)[0], description)).toBe(expected);
  });

  it("round-trips a text with blank lines through the file", () => {
    const task = byTitle(taches, "Relire le chapitre 3");
    const written = setTaskDescription(taches, task, "Un.\n\n\nDeux.");
    expect(byTitle(written, "Relire le chapitre 3").description).toBe("Un.\n\n\nDeux.");
    expect(written).toContain("** TODO Sous-tâche imbriquée\nTexte de la sous-tâche.");
    expect(written).toContain("SCHEDULED: <2026-12-20 dim.>");
  });
});

describe("a task is known by its title, not its line", () => {
  const FILE = "* TODO Relire\nAncien texte.\n* TODO Appeler\n";
  const [relire] = parseTasks(FILE);

  it("lands an edit on its task after another program added one above it", () => {
    const moved = `* TODO Nouvelle tâche\nSon texte.\n${FILE}`;
    const edited = setTaskDescription(moved, relire, "Nouveau texte.");
    expect(edited).toBe("* TODO Nouvelle tâche\nSon texte.\n* TODO Relire\nNouveau texte.\n* TODO Appeler\n");
    expect(findTask(moved, relire.id)?.lineStart).toBe(2);
  });

  it.each([
    ["gone", FILE.replace("Relire", "Relu")],
    ["no longer the only one of its title", `${FILE}* DONE Relire\n`],
  ])("changes nothing when the task is %s", (_case, text) => {
    expect(findTask(text, relire.id)).toBeNull();
    expect(setTaskDescription(text, relire, "Texte.")).toBe(text);
    expect(setTaskStatus(text, relire, "DONE")).toBe(text);
  });
});
