// Another program holds livre.org open for writing (and touches it now and then, as a logger
// or a sync tool does) while the author types: the author's write waits for it, says so within
// a few seconds, and the window never closes over the words without the author's word.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { makeBook, openBook, screenshot } from "../harness/books.mjs";
import { clickCodeLine, showCode, typeKeys } from "../harness/sourceEditor.mjs";
import { App } from "../harness/webdriver.mjs";

const LIVRE = "* Chapitre un\nIl pleuvait.\n* Chapitre deux\nElle attendait.\n";
const read = (dir) => readFileSync(join(dir, "livre.org"), "utf8");

/** A program that keeps `path` open for writing, touching it every 0.4 s, until stopped. */
function holdOpenForWriting(path) {
  const holder = spawn("bash", ["-c", 'exec 3>>"$1"; while :; do touch "$1"; sleep 0.4; done', "holder", path], { stdio: "ignore" });
  const ended = new Promise((resolve) => holder.once("exit", resolve));
  return {
    stop: async () => {
      if (holder.exitCode === null && holder.signalCode === null) holder.kill("SIGKILL");
      await ended;
    },
  };
}

const notice = (app) => app.exec(`return [...document.querySelectorAll(".put-off-writes li")].filter((li) => li.offsetParent).map((li) => li.textContent).join("\\n")`);

async function typeWhileHeld(app, dir, words) {
  await openBook(app, dir);
  await showCode(app);
  await clickCodeLine(app, "Il pleuvait.");
  const holder = holdOpenForWriting(join(dir, "livre.org"));
  await typeKeys(app, words);
  await app.waitFor(() => app.exec(`return window.__velmoraBook.livreContent.includes(arguments[0])`, words.trim()), "the words in the page");
  return holder;
}

test("a write put off by another program is shown within a few seconds, naming the file and why, and lands once it lets go", async () => {
  const dir = makeBook(LIVRE);
  const app = await App.launch();
  let holder = null;
  try {
    holder = await typeWhileHeld(app, dir, " ATTENTE");
    const shown = await app.waitFor(async () => (await notice(app)) || null, "the notice of the write that waits", 10000);
    assert(shown.includes("Livre") && shown.includes("un autre programme est en train de l'écrire") && shown.includes("Vos mots sont gardés"), `the notice says which file, why, and that the words are kept: ${shown}`);
    await screenshot(app, "/tmp/velmora-put-off-notice.png");
    assertEqual(read(dir), LIVRE, "livre.org while the other program holds it");

    await holder.stop();
    const written = LIVRE.replace("Il pleuvait.", "Il pleuvait. ATTENTE");
    await app.waitFor(() => read(dir) === written, "the words on disk once the other program let go", 30000);
    await app.waitFor(async () => (await notice(app)) === "", "the notice gone");
    assertEqual(read(dir), written, "livre.org");
  } finally {
    await holder?.stop();
    await app.quit();
  }
}, { timeoutMs: 150000 });

test("closing the window while a write is put off asks, naming the file; waiting writes the words, then the window closes", async () => {
  const dir = makeBook(LIVRE);
  const app = await App.launch();
  let holder = null;
  try {
    holder = await typeWhileHeld(app, dir, " CLOSEA");
    // The page asks to close as the window's close button does (the same request in the shell).
    await app.exec(`window.close()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".closing-question")`), "the window's closing question", 45000);
    assertEqual(await app.exec(`return document.querySelector(".closing-question h2").textContent`), "Fermer la fenêtre ?", "the question");
    const body = await app.exec(`return document.querySelector(".closing-question p").textContent`);
    assert(body.includes("Livre") && body.includes("un autre programme est en train de l'écrire"), `the question names the file and why: ${body}`);
    assertEqual(app.child.exitCode, null, "the application still runs");
    assertEqual(read(dir), LIVRE, "livre.org while the other program holds it");

    await app.exec(`document.querySelector(".closing-question .closing-wait").click()`);
    await app.waitFor(async () => (await notice(app)).includes("La fenêtre se fermera dès que vos modifications seront écrites."), "the wait shown");
    await holder.stop();
    assertEqual(await app.waitForExit(40000), { code: 0, signal: null }, "exit once the words are written");
    assertEqual(read(dir), LIVRE.replace("Il pleuvait.", "Il pleuvait. CLOSEA"), "livre.org after closing");
  } finally {
    await holder?.stop();
    app.kill();
  }
}, { timeoutMs: 180000 });
