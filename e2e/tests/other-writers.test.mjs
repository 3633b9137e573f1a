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
  app.exec(`const book = window.__velmoraBook; return !book.isDirty && book.unwrittenWrites.length === 0 ? book.livreContent : null;`).then((text) => text === read(dir));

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
        () => app.exec(`return window.__velmoraBook.unwrittenWrites.some((w) => w.path === arguments[0] && w.outcome.reason === "heldOpen")`, path),
        "the write put off for the file held open",
        limitMs + 15000,
      );
      await app.waitFor(
        () => app.exec(`return [...document.querySelectorAll(".put-off-writes li")].some((li) => li.textContent.includes("Livre attend : un autre programme le tient ouvert en écriture"))`),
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

test("the author may write a file anyway while another program keeps it open", async () => {
  const dir = makeBook(LIVRE);
  const path = join(dir, "livre.org");
  const limitMs = 3000;
  const app = await App.launch({ env: { VELMORA_HELD_OPEN_LIMIT_MS: String(limitMs) } });
  const logger = openSync(path, "a");
  try {
    await typeInWholeBook(app, dir, "Paragraphe trois,");
    writeSync(logger, "LOG1 début\n");
    await typeKeys(app, " m1");
    const button = ".put-off-writes .put-off-write-anyway";
    await app.waitFor(() => app.exec(`return !!document.querySelector(arguments[0])`, button), "the way to write anyway", limitMs + 15000);
    assertEqual(count(read(dir), "m1"), 0, "nothing written before the author's word");
    await pointerClick(app, button);
    const expected = `${LIVRE.replace("Paragraphe trois, calme.", "Paragraphe trois, calme. m1")}LOG1 début\n`;
    await app.waitFor(async () => read(dir) === expected && (await settledOnDisk(app, dir)), "the author's words written over the file held open", 15000).catch(() => undefined);
    assertEqual(read(dir), expected, "livre.org after writing anyway");
    assertEqual(await app.exec(`return !!document.querySelector(".put-off-writes")`), false, "the notice gone");
  } finally {
    closeSync(logger);
    await app.quit();
  }
}, { timeoutMs: 120000 });

/**
 * Another program writing `text` over the file where it stands, without emptying it first (as
 * `dd conv=notrunc` does): its first half, a pause, the rest, the file held open throughout.
 * Meanwhile the file holds a mix of the two texts that looks like an ordinary edit.
 */
async function overwriteInPlace(path, text, pause) {
  const bytes = Buffer.from(text, "utf8");
  const half = Math.floor(bytes.length / 2);
  const fd = openSync(path, "r+");
  try {
    writeSync(fd, bytes.subarray(0, half), 0, half, 0);
    await sleep(pause);
    writeSync(fd, bytes.subarray(half), 0, bytes.length - half, half);
  } finally {
    closeSync(fd);
  }
}

const SAVES_ON_A_MOUNT = [
  { how: "emptied, then written in two halves", save: (path, text) => saveInPlace(path, text, { pause: 3000 }) },
  { how: "written over in two halves", save: (path, text) => overwriteInPlace(path, text, 3000) },
];

for (const { how, save } of SAVES_ON_A_MOUNT) {
  test(`a slow save in place on a FUSE mount (${how}), seen by no lease, while the author types: the book whole, both changes once`, async () => {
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
      // knows), changes a line in each half, keeping the text's length.
      const theirs = LIVRE.replace("Paragraphe un, calme.", "Paragraphe un, CALME.").replace("Paragraphe sept, calme.", "Paragraphe sept, CALME.");
      // The author types a few letters as the other program writes its first half, then stops:
      // the author's write comes during the other program's pause.
      const letters = "abcd";
      await typeKeys(app, letters.slice(0, 3));
      const saving = save(join(below, "livre.org"), theirs);
      await typeKeys(app, letters.slice(3));
      await saving;
      const both = theirs.replace("deux, calme.", `deux, calme.${letters}`);
      await app.waitFor(async () => read(below).includes(letters) && (await settledOnDisk(app, dir)), "both texts on disk", 30000).catch(() => undefined);
      assertEqual(read(below), both, "livre.org after typing through a slow save on a FUSE mount");
    } finally {
      await app.quit();
      execFileSync("umount", [dir], { stdio: "ignore" });
    }
  }, { timeoutMs: 120000 });
}
