// Opening a real book folder from the start screen, editing it through the book context and
// finding every edit on disk: after the autosave delay, and when the window closes at once.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, makeHome, tempFolder } from "../harness/webdriver.mjs";

const MANUSCRIPT = "#+title: La Maison du Phare\n* Partie un\n** Chapitre 1\nIl pleuvait.\n* Partie deux\n** Chapitre 2\nFin.\n";

function makeBook() {
  const book = join(tempFolder("velmora-e2e-book-"), "phare");
  mkdirSync(book);
  const files = {
    "livre.org": MANUSCRIPT,
    "intrigues.org": "* Intrigues\n** Le naufrage\n",
    "personnages.org": "* Personnages\n** Anne\n- Rôle: gardienne\n",
    "notes_intention.org": "Un huis clos.\n",
    "taches.org": "* Tâches\n",
    "glossaire.org": "* Glossaire\n",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(book, name), text);
  return book;
}

async function submitPath(app, book) {
  const field = await findElement(app, 'input[placeholder="/chemin/vers/mon_livre"]');
  await app.call("POST", `/element/${field}/value`, { text: book });
  const open = await findElement(app, ".opener-section .btn.primary");
  await app.call("POST", `/element/${open}/click`, {});
}

async function openFromStartScreen(app, book) {
  await submitPath(app, book);
  await app.waitFor(
    () => app.exec(`const b = window.__velmoraBook; return !!b && !!b.project && !b.bookLoading;`),
    "the book to be open",
  );
}

async function waitForFile(app, path, expected, what) {
  await app.waitFor(() => readFileSync(path, "utf8") === expected, what, 15000);
}

test("a book opened from the start screen is held, saved after its delay and on closing, and listed on the next start", async () => {
  const book = makeBook();
  const livre = join(book, "livre.org");
  const home = makeHome();
  const app = await App.launch({ home });
  try {
    // The page may still be drawing its first frame when the window is up.
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener")`), "the start screen shown first");
    await openFromStartScreen(app, book);
    assert(await app.exec(`return !document.querySelector(".book-opener") && !!document.querySelector(".app-shell")`), "the book's frame replaces the start screen");
    assertEqual(
      await app.exec(`const b = window.__velmoraBook, s = window.__velmoraStore; return [s.getFileContent("livre"), s.getFileContent("notes_intention"), b.characters.map((c) => c.name), b.bookMetaContent.length > 0]`),
      [MANUSCRIPT, "Un huis clos.\n", ["Anne"], true],
      "the book's texts as the context holds them",
    );
    assert(readFileSync(join(book, "book_meta.org"), "utf8").length > 0, "book_meta.org is created from its template");

    const edited = MANUSCRIPT.replace("Il pleuvait.", "Il pleuvait sur le phare.");
    await app.exec(`window.__velmoraStore.setContent(arguments[0]);`, edited);
    await waitForFile(app, livre, edited, "the autosave of the edit");

    const last = edited.replace("Fin.", "Fin, enfin.");
    await app.exec(`window.__velmoraStore.setContent(arguments[0]);`, last);
    await app.call("DELETE", "/window", undefined, 20000);
    assertEqual(await app.waitForExit(), { code: 0, signal: null }, "exit status");
    assertEqual(readFileSync(livre, "utf8"), last, "the edit made just before closing");
  } finally {
    app.kill();
  }

  const again = await App.launch({ home });
  try {
    await again.waitFor(
      // The card first shows the folder's name, then the book's title once its file is read.
      () => again.exec(`const t = document.querySelector(".recent-book-card:not(.is-missing) .recent-book-title"); return t && t.textContent === "La Maison du Phare";`),
      "the recent book's card with its title",
    );
    assertEqual(
      await again.exec(`return [...document.querySelectorAll(".recent-book-title")].map((t) => [t.textContent, t.title])`),
      [["La Maison du Phare", book]],
      "the recent books after a restart",
    );
  } finally {
    await again.quit();
  }
});

test("a book whose files cannot all be read brings the start screen back with the error and is never written", async () => {
  const book = makeBook();
  const notes = join(book, "notes_intention.org");
  writeFileSync(notes, Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a])); // Latin-1 text: not UTF-8
  const app = await App.launch();
  try {
    await submitPath(app, book);
    const banner = await app.waitFor(
      () => app.exec(`const b = document.querySelector(".book-opener .error-banner"); return b && b.textContent;`),
      "the start screen's banner",
    );
    assertEqual(banner, "Lecture impossible de notes_intention.org: stream did not contain valid UTF-8", "the read error names the file");
    assertEqual([...readFileSync(notes)], [0x63, 0x61, 0x66, 0xe9, 0x0a], "the unreadable file is untouched");
    assertEqual(readFileSync(join(book, "livre.org"), "utf8"), MANUSCRIPT, "the manuscript is untouched");
  } finally {
    await app.quit();
  }
});

test("a book created from the start screen is written from the starter files and opened", async () => {
  const parent = tempFolder("velmora-e2e-parent-");
  const app = await App.launch();
  try {
    const parentField = await findElement(app, 'input[placeholder="/chemin/vers/textes"]');
    await app.call("POST", `/element/${parentField}/value`, { text: parent });
    const nameField = await findElement(app, 'input[placeholder="mon_nouveau_livre"]');
    await app.call("POST", `/element/${nameField}/value`, { text: "premier_roman" });
    const buttons = await app.call("POST", "/elements", { using: "css selector", value: ".opener-section .btn.primary" });
    await app.call("POST", `/element/${Object.values(buttons[1])[0]}/click`, {});
    await app.waitFor(
      () => app.exec(`const b = window.__velmoraBook; return !!b && !!b.project && !b.bookLoading;`),
      "the new book to be open",
    );
    const book = join(parent, "premier_roman");
    assertEqual(await app.exec(`return window.__velmoraBook.project.path`), book, "the open book");
    for (const name of ["livre.org", "personnages.org", "intrigues.org", "notes_intention.org", "glossaire.org", "book_meta.org"]) {
      assert(existsSync(join(book, name)), `${name} is created`);
    }
    assertEqual(
      await app.exec(`return window.__velmoraStore.getFileContent("livre")`),
      readFileSync(join(book, "livre.org"), "utf8"),
      "the manuscript as the context holds it",
    );
  } finally {
    await app.quit();
  }
});
