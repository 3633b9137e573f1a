// Another program saves livre.org where it stands (emptied, then written in parts with pauses)
// while the author types in the source editor: its text is taken only once written whole, the
// author's text is written once, on it, and never between its parts.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assertEqual } from "../harness/runner.mjs";
import { makeBook, openBook, pointerClick, sleep } from "../harness/books.mjs";
import { clickCodeLine, saveInPlace, showCode, typeKeys } from "../harness/sourceEditor.mjs";
import { App } from "../harness/webdriver.mjs";

const read = (dir, name) => readFileSync(join(dir, name), "utf8");
// Longer than the store's look at the disk (4 s) and a write after it.
const WATCH_AND_MORE = 7000;

const NUMBERS = ["un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit"];
const paragraphs = (from, to) => NUMBERS.slice(from, to).map((n) => `Paragraphe ${n}, calme.`).join("\n\n");
const LIVRE = `* Chapitre un\n${paragraphs(0, 4)}\n* Chapitre deux\n${paragraphs(4, 8)}\n`;

const pageText = (app) => app.exec(`return window.__velmoraBook.livreContent`);

test("a slow save in place while the author types in the whole book: its text and the author's, each once, nothing cut", async () => {
  const dir = makeBook(LIVRE);
  const path = join(dir, "livre.org");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);
    await pointerClick(app, ".scoped-chapter-banner button");
    await app.waitFor(() => app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent === "* Chapitre deux")`), "the whole book in the source editor");

    // A letter every 0.35 s at the end of a paragraph of the first chapter, while the other
    // program empties the file, waits 2 s, writes its first half, waits 4 s, writes the rest.
    await clickCodeLine(app, "Paragraphe deux,");
    const theirs = LIVRE.replace("Paragraphe sept,", "Paragraphe sept, revu ailleurs,") + "\nParagraphe neuf, ajouté ailleurs.\n";
    const saving = saveInPlace(path, theirs, { before: 2000, pause: 4000 });
    const letters = "abcdefghijklmnopqrstuvwx";
    for (const letter of letters) {
      await typeKeys(app, letter);
      await sleep(300);
    }
    await saving;
    const both = theirs.replace("deux, calme.", `deux, calme.${letters}`);
    await app.waitFor(() => read(dir, "livre.org") === both, "both texts on disk", 20000).catch(() => undefined);
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "livre.org"), both, "livre.org after typing through a slow save");
    assertEqual(await pageText(app), both, "the page's text");

    // The author has stopped typing when the other program writes its two halves 4 s apart:
    // the author's write waits for the second half, and lands on the whole text.
    await clickCodeLine(app, "Paragraphe quatre,");
    await typeKeys(app, " Fin.");
    const again = both.replace("Paragraphe huit,", "Paragraphe huit, relu,");
    await saveInPlace(path, again, { pause: 4000 });
    const last = again.replace("quatre, calme.", "quatre, calme. Fin.");
    await app.waitFor(() => read(dir, "livre.org") === last, "the author's words on the whole text", 20000).catch(() => undefined);
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "livre.org"), last, "livre.org after a save in two halves");
    assertEqual(await pageText(app), last, "the page's text at the end");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 150000 });

test("words typed while another program rewrites the file in place stay together on the line typed on", async () => {
  const livre = "#+TITLE: Pluie\n* Chapitre un\n| a | b |\n|---+---|\n| 1 | 2 |\n| 3 | 4 |\n\nLe vent soufflait.\n\nIl pleuvait.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);
    await clickCodeLine(app, "Il pleuvait.");
    // Three lines added above the chapter and a table row deleted, saved in place in two parts.
    const theirs = livre.replace("* Chapitre un\n", "#+AUTHOR: Anne\n#+DATE: 2026\n# Relu.\n* Chapitre un\n").replace("| 3 | 4 |\n", "");
    const typed = " X1-titre fin.";
    await typeKeys(app, typed.slice(0, 5));
    const saving = saveInPlace(join(dir, "livre.org"), theirs, { pause: 300 });
    for (const letter of typed.slice(5)) {
      await typeKeys(app, letter);
      await sleep(150);
    }
    await saving;
    const both = theirs.replace("Il pleuvait.", `Il pleuvait.${typed}`);
    await app.waitFor(() => read(dir, "livre.org") === both, "the words on disk", 20000).catch(() => undefined);
    await sleep(WATCH_AND_MORE);
    assertEqual(read(dir, "livre.org"), both, "livre.org");
    assertEqual(await app.exec(`return document.querySelector(".org-editor .cm-content").cmTile.root.view.state.doc.toString()`), both, "the source editor");
  } finally {
    await app.quit();
  }
});
