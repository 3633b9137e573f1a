// The sidebar's Emacs buttons in the real window, with stand-ins for Emacs on the search path:
// an Emacs that cannot start tells the author why instead of passing for opened.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";
import { makeBook, openBook } from "../harness/books.mjs";

// A program of the stand-ins' folder: it notes its arguments, then runs `body`.
function standIn(bin, name, body) {
  const path = join(bin, name);
  writeFileSync(path, `#!/bin/sh\nprintf '%s\\n' "$@" > '${path}.args'\n${body}\n`);
  chmodSync(path, 0o755);
  return `${path}.args`;
}

// The text of the page's alert once it shows, and the alert accepted.
async function alertText(app) {
  const text = await app.waitFor(async () => {
    try {
      return await app.call("GET", "/alert/text");
    } catch (error) {
      if (/no such alert/.test(error.message)) return null;
      throw error;
    }
  }, "the alert");
  await app.call("POST", "/alert/accept", {});
  return text;
}

test("the Emacs button of a file says why when Emacs ends at once with an error, as a terminal Emacs without a terminal does", async () => {
  const bin = join(tempFolder(), "bin");
  mkdirSync(bin);
  // No Emacs server: the client gives up, and the terminal Emacs finds no terminal.
  const client = standIn(bin, "emacsclient", "echo \"emacsclient: can't find socket\" >&2; exit 1");
  const emacs = standIn(bin, "emacs", "echo 'emacs: standard input is not a tty' >&2; exit 1");
  const dir = makeBook("* Partie\nTexte.\n");
  const app = await App.launch({ env: { PATH: `${bin}:${process.env.PATH}` } });
  try {
    await openBook(app, dir);
    const button = await findElement(app, ".sidebar .emacs-open-btn");
    await app.call("POST", `/element/${button}/click`, {});
    assertEqual(
      await alertText(app),
      "Impossible de lancer Emacs (essayé emacsclient et emacs): emacs: standard input is not a tty",
      "what the author is told",
    );
    const livre = join(dir, "livre.org");
    assertEqual(readFileSync(client, "utf8"), `-a\nemacs\n--no-wait\n${livre}\n`, "the client asked first");
    assertEqual(readFileSync(emacs, "utf8"), `${livre}\n`, "then Emacs on the file");
    assert(await app.exec(`return !!document.querySelector(".sidebar .emacs-open-btn")`), "the window goes on");
  } finally {
    await app.quit();
  }
});

test("an Emacs that starts well is left running, and goes on writing after the window has closed", async () => {
  const bin = join(tempFolder(), "bin");
  mkdirSync(bin);
  const ended = join(bin, "editing-ended");
  standIn(bin, "emacsclient", "exit 1");
  // An editor session: still running once its first moment has passed, writing now and then.
  const emacs = standIn(bin, "emacs", `sleep 5; echo 'still editing'; echo 'a warning' >&2; : > '${ended}'`);
  const dir = makeBook("* Partie\nTexte.\n");
  const app = await App.launch({ env: { PATH: `${bin}:${process.env.PATH}` } });
  let closed = false;
  try {
    await openBook(app, dir);
    await app.call("POST", `/element/${await findElement(app, ".sidebar .emacs-open-btn")}/click`, {});
    await app.waitFor(() => existsSync(emacs), "Emacs started");
    // The call has answered once the window takes scripts again; no alert stands over it.
    await app.waitFor(() => app.exec(`return true`), "the window answering");
    assertEqual(await app.call("GET", "/alert/text").catch((error) => (/no such alert/.test(error.message) ? null : error.message)), null, "no alert");
    assert(!existsSync(ended), "the window closes while Emacs still runs");
    await app.quit();
    closed = true;
    await app.waitFor(() => existsSync(ended), "Emacs writing and ending on its own after the window closed", 15000);
  } finally {
    if (!closed) await app.quit();
  }
});
