// The author's edits on their way to the disk while another program edits the same files:
// each line keeps its own ending, an undo never takes back the other program's edit, a form's
// change of lines changed on disk waits for the author's choice, and closing over text that
// could not be written asks first.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement, makeBook, openBook, pointerClick as click, pressKeys, screenshot, sleep } from "../harness/books.mjs";
import { clickCodeLine, showCode, typeKeys } from "../harness/sourceEditor.mjs";

const read = (dir, name) => readFileSync(join(dir, name), "utf8");

/** The editable element of the preview's block drawn for a line. */
const editableAt = (line) =>
  `.preview-content [data-line-start="${line}"][contenteditable="true"], .preview-content [data-line-start="${line}"] [contenteditable="true"]`;

const toastShown = (app, words) =>
  app.exec(`return [...document.querySelectorAll(".toast")].some((toast) => toast.textContent.includes(arguments[0]))`, words);

const RELOADED = "modifié en dehors de l'application — rechargé";

test("a line typed in a file mixing line endings is written with its own ending, every other line's byte for byte", async () => {
  const livre = "#+TITLE: Pluie\n* Chapitre un\r\nA.\r\nB.\r\nC.\r\nD.\r\nLe vent soufflait sur la lande ce soir.\nSur la lande.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);
    await clickCodeLine(app, "Le vent soufflait");
    await typeKeys(app, " fort");
    const expected = livre.replace("ce soir.\n", "ce soir. fort\n");
    await app.waitFor(() => read(dir, "livre.org") !== livre, "the typed word on disk", 10000);
    await sleep(2000);
    assertEqual(read(dir, "livre.org"), expected, "livre.org byte for byte");
  } finally {
    await app.quit();
  }
});

test("an undo after another program's edit was merged in takes back the author's edit only, in the preview and in the source editor", async () => {
  const livre = "* Chapitre un\nIl pleuvait.\n\nElle attendait.\n\nFin du livre.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.waitFor(() => app.exec(`return !!document.querySelector('.preview-content [contenteditable="true"]')`), "the editable preview");

    // Typed in the preview, then the block left: the edit is written.
    await click(app, editableAt(1));
    await typeKeys(app, "\uE010 qq");
    await click(app, editableAt(3));
    const typed = livre.replace("Il pleuvait.", "Il pleuvait. qq");
    await app.waitFor(() => read(dir, "livre.org") === typed, "the typed text on disk", 10000);

    // Another program corrects the last line; the page takes it in.
    const corrected = typed.replace("Fin du livre.", "Fin du livre, corrigée dans Emacs.");
    writeFileSync(join(dir, "livre.org"), corrected);
    await app.waitFor(() => toastShown(app, RELOADED), "the reload toast", 15000);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.livreContent.includes("corrigée dans Emacs")`), "the page's text reloaded");

    await click(app, '.preview-history button[aria-label="Annuler (Ctrl+Z)"]');
    const undone = livre.replace("Fin du livre.", "Fin du livre, corrigée dans Emacs.");
    await app.waitFor(() => read(dir, "livre.org") === undone, "the undo on disk", 10000).catch(() => undefined);
    assertEqual(read(dir, "livre.org"), undone, "livre.org after the preview's undo");

    // The same in the source editor with Ctrl+Z, on another line.
    await showCode(app);
    await clickCodeLine(app, "Elle attendait.");
    await typeKeys(app, " zz");
    const typedAgain = undone.replace("Elle attendait.", "Elle attendait. zz");
    await app.waitFor(() => read(dir, "livre.org") === typedAgain, "the second typing on disk", 10000);
    const outside = typedAgain.replace("Il pleuvait.", "Il pleuvait à verse.");
    writeFileSync(join(dir, "livre.org"), outside);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.livreContent.includes("à verse")`), "the second outside edit taken in", 15000);
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent.includes("à verse"))`),
      "the source editor showing it",
    );
    await clickCodeLine(app, "Elle attendait. zz");
    await pressKeys(app, "Ctrl+z");
    const undoneAgain = undone.replace("Il pleuvait.", "Il pleuvait à verse.");
    await app.waitFor(() => read(dir, "livre.org") === undoneAgain, "Ctrl+Z on disk", 10000).catch(() => undefined);
    assertEqual(read(dir, "livre.org"), undoneAgain, "livre.org after Ctrl+Z in the source editor");
  } finally {
    await app.quit();
  }
});

const PERSONNAGES = [
  "* Personnages",
  "** Alice",
  "- nom: Alice",
  "- objectifs: fuir",
  "- personnalité: calme",
  "- alias: Lili",
  "** Bastien",
  "- nom: Bastien",
  "- objectifs: attendre",
  "",
].join("\n");

const field = (name) =>
  `[...document.querySelectorAll(".field-grid label")].find((l) => l.querySelector("span")?.textContent === "${name}")?.querySelector("input")`;

// Replaces the whole text of a sheet's field with real keys: the field clicked, its text selected, the new one typed.
async function retypeField(app, name, text) {
  await app.exec(`${field(name)}.setAttribute("data-e2e-field", "")`);
  await click(app, "input[data-e2e-field]");
  await app.exec(`const input = document.querySelector("input[data-e2e-field]"); input.removeAttribute("data-e2e-field"); input.select()`);
  await typeKeys(app, text);
}

const heldDialog = (app) =>
  app.exec(
    `const dialog = document.querySelector(".held-change[role=alertdialog]");
     return dialog && { title: dialog.querySelector("h2").textContent, versions: [...dialog.querySelectorAll("section")].map((s) => [s.querySelector("h3").textContent, s.querySelector("pre.held-lines").textContent]) };`,
  );

test("a sheet's change of a line another program changed waits for the author's choice, and either answer is what the disk holds", async () => {
  const dir = makeBook("* Chapitre un\nAlice fuyait.\n", { "personnages.org": PERSONNAGES });
  const app = await App.launch();
  try {
    await app.call("POST", "/window/rect", { width: 1440, height: 900 });
    await openBook(app, dir);
    await click(app, 'button[data-view="characters"]');
    await app.waitFor(() => app.exec(`return ${field("objectifs")}?.value === "fuir"`), "Alice's sheet");

    // The author retypes the goals; meanwhile another program changes that line and Bastien's name.
    await retypeField(app, "objectifs", "fuir la ville");
    const outside = PERSONNAGES.replace("- objectifs: fuir\n", "- objectifs: revenir\n").replace("- nom: Bastien\n", "- nom: Bastien Roux\n");
    writeFileSync(join(dir, "personnages.org"), outside);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.personnagesContent.includes("Bastien Roux")`), "the outside edit taken in", 15000);
    await clickElement(app, ".character-detail-actions .btn.primary");
    await app.waitFor(() => heldDialog(app), "the question over the two texts");
    assertEqual(
      await heldDialog(app),
      {
        title: "Personnages : deux versions des mêmes lignes",
        versions: [
          ["Votre texte", "- objectifs: fuir la ville"],
          ["Le texte du fichier", "- objectifs: revenir"],
        ],
      },
      "the question",
    );
    await screenshot(app, "/tmp/velmora-held-change-1440x900.png");
    await sleep(2500);
    assertEqual(read(dir, "personnages.org"), outside, "the file while the author has not chosen");

    // Closing the book while the question waits: the book asks first, and stays.
    await app.exec(`document.querySelector(".sidebar-change-book").click()`);
    await app.waitFor(() => app.exec(`return document.querySelector(".closing-question h2")?.textContent === "Fermer le livre ?"`), "the closing question");
    assert((await app.exec(`return document.querySelector(".closing-question p").textContent`)).includes("Personnages"), "the question names the file");
    await click(app, ".closing-question .closing-stay");
    await app.waitFor(() => heldDialog(app), "the held question again");

    await click(app, ".held-change .held-keep-mine");
    const mine = outside.replace("- objectifs: revenir\n", "- objectifs: fuir la ville\n");
    await app.waitFor(() => read(dir, "personnages.org") === mine, "the author's goals on disk", 10000).catch(() => undefined);
    assertEqual(read(dir, "personnages.org"), mine, "personnages.org after « Garder le mien »");
    assertEqual(await heldDialog(app), null, "the question once answered");

    // Again, and this time the file's text is taken.
    await app.waitFor(() => app.exec(`return ${field("objectifs")}?.value === "fuir la ville"`), "the sheet after the first answer");
    await retypeField(app, "objectifs", "partir");
    const outside2 = mine.replace("- objectifs: fuir la ville\n", "- objectifs: rester\n");
    writeFileSync(join(dir, "personnages.org"), outside2);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.personnagesContent.includes("objectifs: rester")`), "the second outside edit taken in", 15000);
    await clickElement(app, ".character-detail-actions .btn.primary");
    await app.waitFor(() => heldDialog(app), "the second question");
    await click(app, ".held-change .held-take-file");
    await app.waitFor(async () => (await heldDialog(app)) === null, "the question gone");
    await app.waitFor(() => app.exec(`return ${field("objectifs")}?.value === "rester"`), "the sheet showing the file's goals").catch(() => undefined);
    assertEqual(await app.exec(`return ${field("objectifs")}?.value`), "rester", "the goals shown after « Prendre celui du fichier »");
    await sleep(2500);
    assertEqual(read(dir, "personnages.org"), outside2, "personnages.org after « Prendre celui du fichier »");

    // Another field of the same sheet is written as usual, with no question.
    await retypeField(app, "alias", "Lou");
    await clickElement(app, ".character-detail-actions .btn.primary");
    const later = outside2.replace("- alias: Lili\n", "- alias: Lou\n");
    await app.waitFor(() => read(dir, "personnages.org") === later, "the alias on disk", 10000).catch(() => undefined);
    assertEqual(read(dir, "personnages.org"), later, "personnages.org after a later edit");
    assertEqual(await heldDialog(app), null, "no question for a later edit");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 150000 });

// Makes the book's folder refuse new files, so that no write of its files can be made while
// they can still be read: the folder made immutable where the system allows it, else a folder
// put where livre.org was. Answers the way back.
function refuseWrites(dir) {
  try {
    execFileSync("chattr", ["+i", dir], { stdio: "ignore" });
    return { reason: "Écriture impossible", restore: () => execFileSync("chattr", ["-i", dir], { stdio: "ignore" }) };
  } catch {
    const path = join(dir, "livre.org");
    const aside = join(dir, "..", "livre.org.aside");
    renameSync(path, aside);
    mkdirSync(path);
    return {
      reason: "impossible",
      restore: () => {
        rmSync(path, { recursive: true });
        renameSync(aside, path);
      },
    };
  }
}

test("closing over text that could not be written asks first; staying keeps it, and it is written once the file can be", async () => {
  const livre = "* Chapitre un\nIl pleuvait.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  let refusal = null;
  try {
    await app.call("POST", "/window/rect", { width: 1440, height: 900 });
    await openBook(app, dir);
    await showCode(app);
    refusal = refuseWrites(dir);
    await clickCodeLine(app, "Il pleuvait.");
    await typeKeys(app, " Le vent se leva.");
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".toast.toast-error")].some((t) => t.textContent.includes(arguments[0]))`, refusal.reason),
      `the error toast « ${refusal.reason}… »`,
      15000,
    );

    // Changing books: the question, then staying.
    await click(app, ".sidebar-change-book");
    await app.waitFor(() => app.exec(`return document.querySelector(".closing-question h2")?.textContent === "Fermer le livre ?"`), "the book's closing question");
    await click(app, ".closing-question .closing-stay");
    await app.waitFor(() => app.exec(`return !document.querySelector(".closing-question")`), "the question gone");

    // Closing the window: the question names the file; staying keeps the window and the text.
    await app.exec(`window.close()`);
    await app.waitFor(() => app.exec(`return document.querySelector(".closing-question h2")?.textContent === "Fermer la fenêtre ?"`), "the window's closing question");
    const body = await app.exec(`return document.querySelector(".closing-question p").textContent`);
    assert(body.includes("Livre"), `the question names the file: ${body}`);
    await screenshot(app, "/tmp/velmora-closing-question-1440x900.png");
    await click(app, ".closing-question .closing-stay");
    await app.waitFor(() => app.exec(`return !document.querySelector(".closing-question")`), "the question gone");
    await sleep(1000);
    assertEqual(app.child.exitCode, null, "the application after « Rester »");
    assert(
      await app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent === "Il pleuvait. Le vent se leva.")`),
      "the typed text still in the editor",
    );
    assertEqual(read(dir, "livre.org"), livre, "livre.org while it cannot be written");

    // The folder writable again: a later try writes the text.
    refusal.restore();
    refusal = null;
    const typed = livre.replace("Il pleuvait.", "Il pleuvait. Le vent se leva.");
    await app.waitFor(() => read(dir, "livre.org") === typed, "the typed text written once the file can be", 45000);

    // Once more unwritable; this time the author closes and loses the new text.
    refusal = refuseWrites(dir);
    await typeKeys(app, " Perdu.");
    await app.waitFor(() => app.exec(`return window.__velmoraBook.livreContent.includes("Perdu.")`), "the new text in the page");
    await app.exec(`window.close()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".closing-question")`), "the window's closing question again", 20000);
    // The window may be gone before the driver has the click's answer.
    await click(app, ".closing-question .closing-close").catch(() => undefined);
    assertEqual(await app.waitForExit(20000), { code: 0, signal: null }, "the exit once « Fermer et les perdre » is chosen");
    refusal.restore();
    refusal = null;
    assertEqual(read(dir, "livre.org"), typed, "livre.org as last written");
  } finally {
    app.kill();
    refusal?.restore();
  }
}, { timeoutMs: 150000 });

test("a task's description being typed when another program changes it: the other program's text is kept, or the author is asked", async () => {
  const taches = "* Tâches\n** TODO Relire\nDescription de Relire.\n** TODO Appeler\n";
  const dir = makeBook("* Chapitre un\nIl pleuvait.\n", { "taches.org": taches });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await click(app, 'button[data-view="tasks"]');
    await click(app, ".task-row .task-row-btn");
    await app.waitFor(() => app.exec(`return document.querySelector(".task-detail textarea")?.value === "Description de Relire."`), "the task's description");
    await click(app, ".task-detail textarea");
    await pressKeys(app, "Ctrl+\uE010");
    await typeKeys(app, " Lue.");
    await app.waitFor(() => read(dir, "taches.org").includes("Relire. Lue."), "the typed words on disk", 10000);

    // Another program adds to that very description while the author is still in it.
    const outside = read(dir, "taches.org").replace("Relire. Lue.", "Relire. Lue. À refaire.");
    writeFileSync(join(dir, ".taches.org.tmp"), outside);
    renameSync(join(dir, ".taches.org.tmp"), join(dir, "taches.org"));
    await app.waitFor(() => app.exec(`return window.__velmoraStore.getFileContent("taches").includes("À refaire.")`), "the outside edit taken in", 15000);

    await typeKeys(app, " Deux fois.");
    await sleep(4000);
    const disk = read(dir, "taches.org");
    const question = await heldDialog(app);
    assert(
      disk.includes("À refaire."),
      `the other program's words are gone from taches.org with no question: ${JSON.stringify(disk)}; question: ${JSON.stringify(question)}`,
    );
    assert(disk.includes("Deux fois.") || (question && question.versions[0][1].includes("Deux fois.")), `the author's words are neither on disk nor asked about: ${JSON.stringify(disk)}`);
  } finally {
    await app.quit();
  }
});

test("words typed in the preview right after words typed in the source editor on the same line are both written", async () => {
  const livre = "* Chapitre un\n\nParagraphe un.\n\nParagraphe deux.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);
    await clickCodeLine(app, "Paragraphe un.");
    await typeKeys(app, " Le vent.");
    // Straight on into the preview's block of that line, as a quick hand does.
    await click(app, editableAt(2));
    await typeKeys(app, "\uE010 La pluie.");
    await click(app, ".preview-status-line");
    const expected = livre.replace("Paragraphe un.", "Paragraphe un. Le vent. La pluie.");
    await app.waitFor(() => read(dir, "livre.org") === expected, "both edits on disk", 10000).catch(() => undefined);
    const notices = await app.exec(`return [...document.querySelectorAll(".toast")].map((toast) => toast.textContent)`);
    assertEqual(read(dir, "livre.org"), expected, `livre.org (notices: ${JSON.stringify(notices)})`);
  } finally {
    await app.quit();
  }
});

test("an undo of words another program then changed is refused naming the line, in the source editor and in the preview, and the disk keeps every word whole", async () => {
  const livre = "* Chapitre un\nIl faisait gris.\n\nFin du livre.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  const refused = (line) => app.waitFor(() => toastShown(app, `Annulation refusée : la ligne ${line} `), `the refusal naming line ${line}`, 10000);
  try {
    await openBook(app, dir);
    await showCode(app);

    // Typed in the source editor and saved; another program writes a sentence inside it.
    await clickCodeLine(app, "Il faisait gris.");
    await typeKeys(app, " Il pleut.");
    const typed = livre.replace("Il faisait gris.", "Il faisait gris. Il pleut.");
    await app.waitFor(() => read(dir, "livre.org") === typed, "the typed sentence on disk", 10000);
    const outside = typed.replace("Il faisait gris. Il pleut.", "Il faisait gris. Il neige. Il pleut.");
    writeFileSync(join(dir, "livre.org"), outside);
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent.includes("Il neige."))`),
      "the other program's sentence shown",
      15000,
    );
    await clickCodeLine(app, "Il neige.");
    await pressKeys(app, "Ctrl+z");
    await refused(2);
    await sleep(3000);
    assertEqual(read(dir, "livre.org"), outside, "livre.org after Ctrl+Z in the source editor");
    assert(
      await app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent === "Il faisait gris. Il neige. Il pleut.")`),
      "the source editor's line whole",
    );

    // Typed in the preview and saved; another program changes a word of it.
    await click(app, editableAt(3));
    await typeKeys(app, "\uE010 Le chat dort.");
    await click(app, editableAt(1));
    const typedAgain = outside.replace("Fin du livre.", "Fin du livre. Le chat dort.");
    await app.waitFor(() => read(dir, "livre.org") === typedAgain, "the preview's sentence on disk", 10000);
    const changedAgain = typedAgain.replace("chat", "chien");
    writeFileSync(join(dir, "livre.org"), changedAgain);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.livreContent.includes("Le chien dort.")`), "the changed word taken in", 15000);
    await click(app, '.preview-history button[aria-label="Annuler (Ctrl+Z)"]');
    await refused(4);
    await screenshot(app, "/tmp/velmora-undo-refused.png");
    await sleep(3000);
    assertEqual(read(dir, "livre.org"), changedAgain, "livre.org after the preview's undo");
  } finally {
    await app.quit();
  }
});
