// The book-wide search, the tasks, the glossary and the bibliography in the real window: a word
// of chapter 3 found and its line shown, a task marked DONE and a glossary term added (both on
// disk after the autosave), a bibliography created and made the book's own.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, pressKeys, screenshot, showView } from "../harness/books.mjs";

const typeInto = async (app, selector, text) => app.call("POST", `/element/${await findElement(app, selector)}/value`, { text });

function chapter(n, lines) {
  return [`* Chapitre ${n}`, ...Array.from({ length: lines }, (_, k) => `Ligne ${k + 1} du chapitre ${n}, il ne se passe pas grand-chose.`)];
}

const livre = [...chapter(1, 60), ...chapter(2, 60), ...chapter(3, 30), "Au matin, Zéphyrine ouvrit la porte du phare.", "Fin."].join("\n") + "\n";
const zephyrineLine = livre.split("\n").findIndex((line) => line.includes("Zéphyrine"));

const taches = [
  "* Tâches",
  "** TODO Relire le chapitre 3",
  ":PROPERTIES:",
  `:LIVRE_LINE: ${zephyrineLine + 1}`,
  ":END:",
  "Vérifier la scène du phare.",
  "",
  "Et la météo.",
  "** WAITING Réponse de l'éditrice",
  "Relancer lundi.",
  "",
].join("\n");

test("the book-wide search, the tasks, the glossary and the bibliography reach the disk and the right line", async () => {
  const dir = makeBook(livre, { "taches.org": taches, "glossaire.org": "* Glossaire\n" });
  const app = await App.launch();
  try {
    await openBook(app, dir);

    // A word of chapter 3, searched from the keyboard, opens the manuscript at its line.
    await pressKeys(app, "Ctrl+Shift+f");
    await findElement(app, ".book-search-input");
    await typeInto(app, ".book-search-input", "zéphyrine");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".book-search-hit").length > 0`), "the search's hits");
    const first = await app.exec(`return document.querySelector(".book-search-hit").textContent`);
    assert(first.includes(`L.${zephyrineLine + 1}`) && first.includes("Zéphyrine ouvrit"), `the first hit: ${first}`);
    await screenshot(app, "/tmp/velmora-book-search.png");
    await click(app, ".book-search-hit");
    await app.waitFor(() => app.exec(`return !document.querySelector(".book-search-overlay")`), "the dialog to close");
    await app.waitFor(
      () =>
        app.exec(
          `const preview = document.querySelector(".preview-content");
           const block = [...preview.querySelectorAll("[data-line-start]")].find((e) => e.textContent.includes("Zéphyrine"));
           if (!block) return false;
           const box = block.getBoundingClientRect(), view = preview.getBoundingClientRect();
           return box.top >= view.top && box.bottom <= view.bottom;`,
        ),
      "the line of chapter 3 in view",
    );
    assertEqual(await app.exec(`return window.__velmoraBook.cursorLine`), zephyrineLine, "the caret's line");

    // Tasks: the waiting one marked DONE through the detail's status list.
    await showView(app, "tasks");
    await findElement(app, ".tasks-view .task-row");
    assertEqual(
      await app.exec(`return [...document.querySelectorAll(".task-row")].map((r) => r.textContent)`),
      [`TODORelire le chapitre 3Livre L${zephyrineLine + 1}`, "WAITINGRéponse de l'éditrice"],
      "the listed tasks",
    );
    await click(app, ".task-row:nth-child(2) .task-row-btn");
    await app.waitFor(() => app.exec(`return document.querySelector(".task-row:nth-child(2)").classList.contains("selected")`), "the selection");
    await click(app, '.task-detail select option[value="DONE"]');
    await app.waitFor(() => readFileSync(join(dir, "taches.org"), "utf8").includes("** DONE Réponse de l'éditrice\nRelancer lundi."), "DONE on disk", 10000);
    await screenshot(app, "/tmp/velmora-tasks.png");
    assertEqual(readFileSync(join(dir, "taches.org"), "utf8"), taches.replace("** WAITING", "** DONE"), "the tasks file");

    // A task with a book line opens the manuscript there.
    await click(app, ".task-row:nth-child(1) .task-row-btn");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace")`), "the editor");
    assertEqual(await app.exec(`return window.__velmoraBook.cursorLine`), zephyrineLine, "the task's book line");

    // Glossary: a term added with a definition over two lines.
    await showView(app, "glossary");
    await typeInto(app, ".glossary-add input", "Phare");
    await typeInto(app, ".glossary-add textarea", "La tour de la côte.");
    await click(app, ".glossary-add button");
    await app.waitFor(() => readFileSync(join(dir, "glossaire.org"), "utf8") === "* Glossaire\n** Phare\n   La tour de la côte.\n", "the term on disk", 10000);
    await click(app, ".glossary-list li button");
    await screenshot(app, "/tmp/velmora-glossary.png");

    // Bibliography: created, and from then on the book's own (the export uses it).
    await showView(app, "bibliography");
    // The view laid out with its text editor, so that the click lands where the link stays.
    await app.waitFor(() => app.exec(`return !!document.querySelector(".bib-editor .cm-content")`), "the bibliography's editor");
    await app.exec(`return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
    await click(app, ".bibliography-view .linkish-btn");
    const bib = join(dir, "references.bib");
    await app.waitFor(() => existsSync(bib), "references.bib on disk");
    assert(readFileSync(bib, "utf8").startsWith("% Bibliographie — export BibTeX"), "the starter text");
    assertEqual(await app.exec(`return window.__velmoraBook.project.files.bibliography`), bib, "the book's bibliography");
    // Typed line by line, each ended with the Enter key, in the code editor.
    const entry = ["@book{verne-1870,", "  title = {Le Phare du bout du monde},", "  year = {1905}", "}"];
    for (const line of entry) {
      await typeInto(app, ".bib-editor .cm-content", line);
      await pressKeys(app, "\uE007");
    }
    await click(app, ".bibliography-view .view-header-actions .btn.primary");
    await app.waitFor(() => readFileSync(bib, "utf8").includes("@book{verne-1870"), "the saved bibliography");
    assert(readFileSync(bib, "utf8").startsWith(`${entry.join("\n")}\n% Bibliographie`), `the entry's lines as typed: ${readFileSync(bib, "utf8").slice(0, 120)}`);
    assert((await app.exec(`return document.querySelector(".bib-entry-list").textContent`)).includes("Le Phare du bout du monde"), "the entry listed");
    await screenshot(app, "/tmp/velmora-bibliography.png");
  } finally {
    await app.quit();
  }
});

test("creating references.bib when another program has just written one opens it and says so", async () => {
  const dir = makeBook("* Chapitre 1\nUn phare.\n");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showView(app, "bibliography");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".bibliography-view .linkish-btn")`), "the offer to create references.bib");
    const bib = join(dir, "references.bib");
    const exported = "@book{verne-1905,\n  title = {Le Phare du bout du monde}\n}\n";
    writeFileSync(bib, exported);
    // The view follows the file it shows: the click comes once it has drawn the other program's
    // text, so that it does not land while the view is drawn again.
    await app.waitFor(() => app.exec(`return document.querySelector(".bib-editor .cm-content")?.textContent.includes("verne-1905") ?? false`), "the other program's entry shown");
    await click(app, ".bibliography-view .linkish-btn");
    const banner = () => app.exec(`return document.querySelector(".bibliography-view .success-banner")?.textContent ?? null`);
    await app.waitFor(async () => (await banner()) !== null, "the message");
    assertEqual(await banner(), "Le fichier references.bib existait déjà : il est ouvert tel quel.", "what happened");
    assertEqual(readFileSync(bib, "utf8"), exported, "the file as the other program wrote it");
    assert((await app.exec(`return document.querySelector(".bib-entry-list").textContent`)).includes("Le Phare du bout du monde"), "its entry listed");
    await screenshot(app, "/tmp/velmora-bibliography-existing.png");
  } finally {
    await app.quit();
  }
});

test("every task linked to the book is edited from the tasks view after its jump to the book", async () => {
  const linked = [
    "* Tâches",
    "** TODO Relire le début",
    ":PROPERTIES:",
    ":LIVRE_LINE: 2",
    ":END:",
    "** WAITING Vérifier la fin",
    ":PROPERTIES:",
    ":LIVRE_LINE: 60",
    ":END:",
    "",
  ].join("\n");
  const dir = makeBook(livre, { "taches.org": linked });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    for (const [row, title] of [[1, "Relire le début"], [2, "Vérifier la fin"]]) {
      await showView(app, "tasks");
      await click(app, `.task-row:nth-child(${row}) .task-row-btn`);
      // The click opens the book at the task's line; coming back shows that task, ready to edit.
      await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace")`), "the editor");
      await showView(app, "tasks");
      await app.waitFor(() => app.exec(`return document.querySelector(".task-row:nth-child(${row})")?.classList.contains("selected")`), `task ${row} still selected`);
      await click(app, '.task-detail select option[value="DONE"]');
      await app.waitFor(() => readFileSync(join(dir, "taches.org"), "utf8").includes(`** DONE ${title}`), `${title} DONE on disk`, 10000);
    }
    assertEqual(readFileSync(join(dir, "taches.org"), "utf8"), linked.replace("TODO", "DONE").replace("WAITING", "DONE"), "the tasks file");
  } finally {
    await app.quit();
  }
});
