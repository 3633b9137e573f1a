// Another program edits the book while a view is open: the views follow what they did not
// touch, never write it back, and land what the author typed on the file's latest text.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, pressKeys, screenshot, showView, sleep } from "../harness/books.mjs";

const LIVRE = "* Chapitre un\nIl pleuvait.\n* Chapitre deux\nElle attendait.\n";
// Longer than the store's look at the disk (4 s): a write-back would have happened by then.
const WATCH_AND_MORE = 9000;

const typeInto = async (app, selector, text) => app.call("POST", `/element/${await findElement(app, selector)}/value`, { text });
const read = (dir, name) => readFileSync(join(dir, name), "utf8");
// Keys typed where the caret stands, as a person types them.
const typeKeys = async (app, text) =>
  app.call("POST", "/actions", {
    actions: [{ type: "key", id: "kb", actions: [...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]) }],
  });
const field = (name) => `[...document.querySelectorAll(".field-grid label")].find((l) => l.querySelector("span")?.textContent === "${name}")?.querySelector("input")`;

test("characters and glossary: an outside change is followed, never written back, and typed text lands beside it", async () => {
  const personnages = "* Personnages\n** Alice\n- nom: Alice\n- objectifs: fuir\n- alias: Lili\n";
  const glossaire = "* Glossaire\n** Phare\n   La tour.\n** Quai\n   Le port.\n";
  const dir = makeBook(LIVRE, { "personnages.org": personnages, "glossaire.org": glossaire });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showView(app, "characters");
    await app.waitFor(() => app.exec(`return ${field("objectifs")}?.value === "fuir"`), "Alice's sheet");

    writeFileSync(join(dir, "personnages.org"), personnages.replace("fuir", "revenir"));
    await app.waitFor(() => app.exec(`return ${field("objectifs")}?.value === "revenir"`), "the sheet refilled", 10000);
    await screenshot(app, "/tmp/velmora-characters-refilled.png");
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "personnages.org"), personnages.replace("fuir", "revenir"), "the other program's goals kept");

    // The author types in another field; meanwhile the other program changes the goals again.
    const alias = await app.exec(`const input = ${field("alias")}; input.focus(); input.select(); return true`);
    assert(alias, "the alias field");
    await typeKeys(app, "Lou");
    writeFileSync(join(dir, "personnages.org"), personnages.replace("fuir", "rester"));
    await click(app, ".character-detail-actions .btn.primary");
    await app.waitFor(() => read(dir, "personnages.org").includes("- alias: Lou"), "the typed alias on disk", 10000);
    assertEqual(read(dir, "personnages.org"), personnages.replace("fuir", "rester").replace("Lili", "Lou"), "both changes on disk");

    await showView(app, "glossary");
    await click(app, ".glossary-list li:nth-child(1) button");
    await app.waitFor(() => app.exec(`return document.querySelector(".glossary-edit textarea")?.value === "La tour."`), "the definition");
    writeFileSync(join(dir, "glossaire.org"), glossaire.replace("La tour.", "La tour blanche."));
    await app.waitFor(() => app.exec(`return document.querySelector(".glossary-edit textarea").value === "La tour blanche."`), "the definition refilled", 10000);
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "glossaire.org"), glossaire.replace("La tour.", "La tour blanche."), "the other program's definition kept");

    // A definition typed for the second term, then the view left: written on the latest file.
    await click(app, ".glossary-list li:nth-child(2) button");
    await app.waitFor(() => app.exec(`return document.querySelector(".glossary-edit textarea")?.value === "Le port."`), "the second term");
    await typeInto(app, ".glossary-edit textarea", " De pêche.");
    await showView(app, "editor");
    await app.waitFor(() => read(dir, "glossaire.org").includes("De pêche."), "the typed definition on disk", 10000);
    assert(read(dir, "glossaire.org").includes("La tour blanche."), "the outside definition still there");
  } finally {
    await app.quit();
  }
});

test("bibliography, tasks and settings: unreadable files are left alone, outside edits survive the author's", async () => {
  const latin1 = Buffer.from(Array.from({ length: 50 }, (_, k) => `@book{k${k}, title={Été ${k}}}\n`).join(""), "latin1");
  const taches = "* Tâches\n** TODO Relire\nAncien texte.\n** TODO Appeler\n";
  const meta = "* Objectifs\n:PROPERTIES:\n:TOTAL_WORD_GOAL: 50000\n:END:\n";
  const dir = makeBook(LIVRE, { "taches.org": taches, "book_meta.org": meta });
  writeFileSync(join(dir, "references.bib"), latin1);
  const app = await App.launch();
  try {
    await openBook(app, dir);

    // A Latin-1 bibliography is named in an error and never replaced by the starter.
    await showView(app, "bibliography");
    await app.waitFor(() => app.exec(`return (document.querySelector(".bibliography-view .error-banner")?.textContent ?? "").includes("references.bib")`), "the read error");
    assert(await app.exec(`return document.querySelector(".bib-editor .cm-content").getAttribute("contenteditable") === "false"`), "the text cannot be typed over");
    await screenshot(app, "/tmp/velmora-bibliography-unreadable.png");
    await showView(app, "editor");
    await sleep(2000);
    assert(readFileSync(join(dir, "references.bib")).equals(latin1), "the 50 entries untouched");

    // A readable one rewritten by a reference manager while shown, then typed in and left.
    writeFileSync(join(dir, "references.bib"), "@book{a, title={A}}\n@book{b, title={B}}\n");
    await showView(app, "bibliography");
    await app.waitFor(() => app.exec(`return document.querySelector(".bib-editor .cm-content").textContent.includes("{b,")`), "the bibliography");
    writeFileSync(join(dir, "references.bib"), "@book{a, title={A}}\n@book{b, title={B}}\n@book{c, title={C}}\n");
    await app.waitFor(() => app.exec(`return document.querySelector(".bib-editor .cm-content").textContent.includes("{c,")`), "the export followed", 10000);
    await app.exec(`document.querySelector(".bib-editor .cm-content").focus(); return true`);
    await pressKeys(app, "Ctrl+\uE011");
    await typeKeys(app, "@book{z, title={Z}}\uE007");
    writeFileSync(join(dir, "references.bib"), "@book{a, title={A}}\n@book{b, title={B}}\n@book{c, title={C}}\n@book{d, title={D}}\n");
    await showView(app, "editor");
    await app.waitFor(() => read(dir, "references.bib").includes("{z,"), "the typed entry on disk", 10000);
    assertEqual(read(dir, "references.bib"), "@book{z, title={Z}}\n@book{a, title={A}}\n@book{b, title={B}}\n@book{c, title={C}}\n@book{d, title={D}}\n", "both on disk");

    // Tasks: another program adds a task above the one being edited.
    await showView(app, "tasks");
    await click(app, ".task-row:nth-child(1) .task-row-btn");
    await findElement(app, ".task-detail textarea");
    writeFileSync(join(dir, "taches.org"), taches.replace("* Tâches\n", "* Tâches\n** TODO Nouvelle\nSon texte.\n"));
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".task-row").length === 3`), "the new task listed", 10000);
    assertEqual(await app.exec(`return document.querySelector(".task-detail textarea").value`), "Ancien texte.", "the detail still of the task chosen");
    await app.exec(`const area = document.querySelector(".task-detail textarea"); area.focus(); area.setSelectionRange(area.value.length, area.value.length); return true`);
    await typeInto(app, ".task-detail textarea", " Et relu.");
    await app.waitFor(() => read(dir, "taches.org").includes("Et relu."), "the typed description", 10000);
    assertEqual(read(dir, "taches.org"), "* Tâches\n** TODO Nouvelle\nSon texte.\n** TODO Relire\nAncien texte. Et relu.\n** TODO Appeler\n", "both tasks");

    // Settings: a note added to book_meta.org outside, then a goal typed in the goals view.
    writeFileSync(join(dir, "book_meta.org"), `${meta}* Notes\nÉcrit ailleurs.\n`);
    await sleep(5000);
    await click(app, ".sidebar .word-goals-panel");
    const goal = await findElement(app, `.goals-view input[name="totalWordGoal"]`);
    await app.call("POST", `/element/${goal}/clear`, {});
    await app.call("POST", `/element/${goal}/value`, { text: "80000" });
    await app.waitFor(() => read(dir, "book_meta.org").includes(":TOTAL_WORD_GOAL: 80000"), "the goal on disk", 10000);
    assert(read(dir, "book_meta.org").includes("Écrit ailleurs."), "the outside note kept");
  } finally {
    await app.quit();
  }
});

test("translations: a draft being typed stays off the disk until it is saved or the view is left", async () => {
  const translation = [
    "#+TRAD_LANG: en",
    "#+TRAD_SOURCE_LANG: fr",
    "",
    "* Chapter one",
    ":PROPERTIES:",
    ":TRAD_SOURCE: path:Chapitre un",
    ":TRAD_STATUS: validated",
    ":TRAD_HASH: 0",
    ":END:",
    "It was raining.",
    "",
  ].join("\n");
  const dir = makeBook(LIVRE, { "i18n/livre.en.org": translation });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showView(app, "translations");
    await click(app, '.trad-unit-row[data-key="path:Chapitre un"] .trad-unit-title');
    await app.waitFor(() => app.exec(`return (document.querySelector(".trad-target")?.value ?? "").includes("It was raining.")`), "the unit's translation");
    // Another program revises the translation: the untouched draft follows it.
    const revised = translation.replace("It was raining.", "It was pouring.");
    writeFileSync(join(dir, "i18n/livre.en.org"), revised);
    await app.waitFor(() => app.exec(`return document.querySelector(".trad-target").value.includes("It was pouring.")`), "the draft refilled", 10000);
    await app.exec(`const area = document.querySelector(".trad-target"); area.focus(); area.setSelectionRange(area.value.length, area.value.length); return true`);
    await typeInto(app, ".trad-target", " Hard");
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "i18n/livre.en.org"), revised, "the validated unit untouched while the draft is typed");
    await showView(app, "editor");
    await app.waitFor(() => read(dir, "i18n/livre.en.org").includes("It was pouring. Hard"), "the draft kept on leaving", 10000);
    assert(read(dir, "i18n/livre.en.org").includes(":TRAD_STATUS: draft"), "kept as a draft");
    assert(read(dir, "i18n/livre.en.org").includes("* Chapter one\n"), "its heading kept");
  } finally {
    await app.quit();
  }
});
