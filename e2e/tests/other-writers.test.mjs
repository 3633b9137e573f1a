// Other programs that write livre.org while the author types in the source editor, each checked
// on disk: one that writes the file in two parts and closes it between them, one that keeps it
// open for writing long after it last wrote (a logger), and one that saves it in place on a
// FUSE mount, where nobody can tell that it holds the file open.
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { makeBook, openBook, pointerClick, sleep } from "../harness/books.mjs";
import { clickCodeLine, saveInPlace, showCode, typeKeys } from "../harness/sourceEditor.mjs";
import { App } from "../harness/webdriver.mjs";

const read = (dir) => readFileSync(join(dir, "livre.org"), "utf8");
const count = (text, part) => text.split(part).length - 1;

const NUMBERS = ["un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit"];
const paragraphs = (from, to) => NUMBERS.slice(from, to).map((n) => `Paragraphe ${n}, calme.`).join("\n\n");
const LIVRE = `* Chapitre 1\n${paragraphs(0, 4)}\n* Chapitre 2\n${paragraphs(4, 8)}\n`;

/** Whether the page has nothing left to write and holds what the disk holds. */
const settledOnDisk = async (app, dir) =>
  app.exec(`const book = window.__velmoraBook; return !book.isDirty && book.writesWaiting.size === 0 ? book.livreContent : null;`).then((text) => text === read(dir));

/** Shows the whole book in the source editor, the caret at the end of the line holding `line`. */
async function typeInWholeBook(app, dir, line) {
  await openBook(app, dir);
  await showCode(app);
  await pointerClick(app, ".scoped-chapter-banner button");
  await app.waitFor(() => app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].some((l) => l.textContent === "* Chapitre 2")`), "the whole book in the source editor");
  await clickCodeLine(app, line);
}

for (const pause of [2000, 6000]) {
  test(`a file written in two parts, closed between them ${pause / 1000} s apart, while the author types in its second part: no chapter twice`, async () => {
    const dir = makeBook(LIVRE);
    const path = join(dir, "livre.org");
    const app = await App.launch();
    try {
      await typeInWholeBook(app, dir, "Paragraphe six,");
      // The other program's text: its first paragraph changed. It writes the first chapter only,
      // closes the file, and appends the rest after the pause.
      const theirs = LIVRE.replace("Paragraphe un, calme.", "Paragraphe un, revu ailleurs.");
      const cut = theirs.indexOf("* Chapitre 2");
      const words = ["w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"];
      let saving = null;
      for (const [k, word] of words.entries()) {
        await typeKeys(app, ` ${word}`);
        if (k === 1) {
          writeFileSync(path, theirs.slice(0, cut));
          saving = sleep(pause).then(() => {
            const fd = openSync(path, "a");
            try {
              writeSync(fd, theirs.slice(cut));
            } finally {
              closeSync(fd);
            }
          });
        }
        await sleep(1800);
      }
      await saving;
      await app.waitFor(async () => read(dir).includes("w8") && (await settledOnDisk(app, dir)), "the author's words written on the other program's text", 30000);

      const disk = read(dir);
      assertEqual(count(disk, "* Chapitre 2"), 1, `* Chapitre 2 once in\n${disk}`);
      for (const line of ["Paragraphe cinq, calme.", "Paragraphe sept, calme.", "Paragraphe huit, calme.", "Paragraphe un, revu ailleurs."]) {
        assertEqual(count(disk, line), 1, `« ${line} » once in\n${disk}`);
      }
      assertEqual(count(disk, "Paragraphe un, calme."), 0, "the other program's change of the first paragraph kept");
      assert(disk.includes(`Paragraphe six, calme. ${words.join(" ")}`), `the author's words together, once, in\n${disk}`);
      for (const word of words) assertEqual(count(disk, word), 1, `${word} once`);
      // A pause shorter than a file that lost its end is waited for: its first part is never
      // taken, and the author's words land on its whole text.
      if (pause < 4000) assertEqual(disk, theirs.replace("Paragraphe six, calme.", `Paragraphe six, calme. ${words.join(" ")}`), "livre.org");
    } finally {
      await app.quit();
    }
  }, { timeoutMs: 120000 });
}

test("a program that keeps the book file open for writing, quiet past the limit, then writing again: its later lines are not lost", async () => {
  const dir = makeBook(LIVRE);
  const path = join(dir, "livre.org");
  // The limit after which a quiet writer is taken as done, shortened from its minute.
  const limitMs = 3000;
  const app = await App.launch({ env: { VELMORA_HELD_OPEN_LIMIT_MS: String(limitMs) } });
  try {
    await typeInWholeBook(app, dir, "Paragraphe trois,");
    const logger = openSync(path, "a");
    try {
      writeSync(logger, "LOG1 début\n");
      // The author types while the logger stays quiet, well past the limit.
      const words = ["m1", "m2", "m3", "m4"];
      for (const word of words) {
        await typeKeys(app, ` ${word}`);
        await sleep(1000);
      }
      // Told which file waits: the write was put off, not made behind the logger.
      await app.waitFor(
        () => app.exec(`return window.__velmoraBook.writesWaiting.get(arguments[0])?.reason === "heldOpen"`, path),
        "the write put off for the file held open",
        limitMs + 15000,
      );
      await app.waitFor(
        () => app.exec(`return [...document.querySelectorAll(".toast")].some((t) => t.textContent.includes("ouvert en écriture"))`),
        "the notice that the file is held open",
      );
      assertEqual(count(read(dir), "m1"), 0, "nothing written behind the logger");
      writeSync(logger, "LOG2 fin\n");
    } finally {
      closeSync(logger);
    }
    await app.waitFor(async () => read(dir).includes("m4") && (await settledOnDisk(app, dir)), "the author's words written once the logger closed the file", 30000);
    const disk = read(dir);
    assertEqual(disk, `${LIVRE.replace("Paragraphe trois, calme.", "Paragraphe trois, calme. m1 m2 m3 m4")}LOG1 début\nLOG2 fin\n`, "livre.org");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 120000 });

test("a slow save in place on a FUSE mount, seen by no lease, while the author types: the book whole, both changes once", async () => {
  const below = makeBook(LIVRE);
  const dir = join(below, "..", "monté");
  mkdirSync(dir);
  try {
    execFileSync("bindfs", [below, dir], { stdio: "ignore" });
  } catch (error) {
    // CI runs as root with bindfs installed (tools/install-deps.sh): there, a refusal is a failure.
    if (process.getuid?.() === 0) throw error;
    console.log("   (skipped: bindfs cannot mount without root)");
    return;
  }
  const app = await App.launch();
  try {
    await typeInWholeBook(app, dir, "Paragraphe deux,");
    // The other program, on the folder below the mount (another machine, as far as the mount
    // knows), changes a line in each half and saves in place: emptied, its first half, a pause,
    // the rest, the file held open throughout.
    const theirs = LIVRE.replace("Paragraphe un,", "Paragraphe un, revu ailleurs,").replace("Paragraphe sept,", "Paragraphe sept, revu ailleurs,");
    const saving = saveInPlace(join(below, "livre.org"), theirs, { pause: 2500 });
    const letters = "abcdefghijklmnop";
    for (const letter of letters) {
      await typeKeys(app, letter);
      await sleep(300);
    }
    await saving;
    const both = theirs.replace("deux, calme.", `deux, calme.${letters}`);
    await app.waitFor(async () => read(below).includes(letters) && (await settledOnDisk(app, dir)), "both texts on disk", 30000);
    assertEqual(read(below), both, "livre.org after typing through a slow save on a FUSE mount");
  } finally {
    await app.quit();
    execFileSync("umount", [dir], { stdio: "ignore" });
  }
}, { timeoutMs: 120000 });
