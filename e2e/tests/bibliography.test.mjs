// The bibliography's editor while another program writes references.bib: a save over lines that
// program changed asks, and the answer is what the disk holds, after the view was left too; an
// entry typed at the end while another one is appended there gives both, each whole.
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { clickElement, makeBook, openBook, pointerClick, pressKeys, screenshot, showView, sleep } from "../harness/books.mjs";
import { saveInPlace } from "../harness/sourceEditor.mjs";

const read = (dir) => readFileSync(join(dir, "references.bib"), "utf8");
// Keys typed where the caret stands, as a person types them.
const typeKeys = async (app, text) =>
  app.call("POST", "/actions", {
    actions: [{ type: "key", id: "kb", actions: [...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]) }],
  });
const KEY = { home: "\uE011", end: "\uE010", left: "\uE012", down: "\uE015", enter: "\uE007" };
const heldDialog = (app) =>
  app.exec(
    `const dialog = document.querySelector(".held-change[role=alertdialog]");
     return dialog && [...dialog.querySelectorAll("pre.held-lines")].map((pre) => pre.textContent);`,
  );
// Under the question's backdrop a pointer cannot reach the window: the page's own click does.
const clickUnder = (app, selector) => app.exec(`document.querySelector(${JSON.stringify(selector)}).click(); return true`);
// The file read and its text ready for typing.
const bibliographyShown = (app) =>
  app.waitFor(
    () => app.exec(`const editor = document.querySelector(".bib-editor .cm-content"); return !!editor && editor.textContent.includes("{b,") && editor.getAttribute("contenteditable") === "true"`),
    "the bibliography, ready for typing",
  );
const bibText = (app, dir) => app.exec(`return window.__velmoraBook.textOf(${JSON.stringify(join(dir, "references.bib"))})`);

/** Whether every brace of the text is closed, and none is closed before it opens. */
function balanced(text) {
  let depth = 0;
  for (const c of text) {
    depth += c === "{" ? 1 : c === "}" ? -1 : 0;
    if (depth < 0) return false;
  }
  return depth === 0;
}

const BIB = "@book{a,\n  year = {2020},\n  title = {Les Phares}\n}\n@book{b,\n  title = {Marées}\n}\n";

test("a bibliography saved over a line another program changed asks, and the disk holds the answer after the view was left", async () => {
  const dir = makeBook("* Chapitre un\nUn phare.\n", { "references.bib": BIB });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    for (const [round, answer] of [[1, "mine"], [2, "file"]]) {
      await showView(app, "bibliography");
      await bibliographyShown(app);
      const before = read(dir);
      // The caret inside the braces of the first title.
      await app.exec(`document.querySelector(".bib-editor .cm-content").focus(); return true`);
      await pressKeys(app, `Ctrl+${KEY.home}`);
      for (const key of [KEY.down, KEY.down, KEY.end, KEY.left]) await pressKeys(app, key);
      const typed = ` tome ${round}`;
      await typeKeys(app, typed);
      const titleLine = before.split("\n")[2];
      const mine = titleLine.replace(/\}$/, `${typed}}`);
      const theirs = titleLine.replace(/\}$/, `, éd. ${round}}`);
      const outside = before.replace(titleLine, theirs).replace("{Marées}", `{Marées ${round}}`);
      writeFileSync(join(dir, "references.bib"), outside);
      await clickUnder(app, ".bibliography-view .view-header-actions .btn.primary");
      await app.waitFor(() => heldDialog(app), "the question over the two texts", 10000);
      assertEqual(await heldDialog(app), [mine, theirs], `round ${round}: the question`);
      if (round === 1) await screenshot(app, "/tmp/velmora-bibliography-held.png");

      // The author leaves the view: the question stays, and the file keeps the other program's text.
      await clickUnder(app, '.sidebar [data-view="editor"]');
      await app.waitFor(() => app.exec(`return !document.querySelector(".bibliography-view")`), "the view left");
      assert(await heldDialog(app), "the question still there once the view is left");
      await sleep(2000);
      assertEqual(read(dir), outside, `round ${round}: the file while the author has not chosen`);

      if (round === 1) {
        // Changing book while the question stands asks first, and the book stays.
        await clickUnder(app, ".sidebar-change-book");
        await app.waitFor(() => app.exec(`return document.querySelector(".closing-question h2")?.textContent === "Fermer le livre ?"`), "the closing question");
        assert((await app.exec(`return document.querySelector(".closing-question p").textContent`)).includes("references.bib"), "the closing question names the file");
        await clickUnder(app, ".closing-question .closing-stay");
        await app.waitFor(() => heldDialog(app), "the held question again");
      }

      await clickUnder(app, answer === "mine" ? ".held-change .held-keep-mine" : ".held-change .held-take-file");
      await app.waitFor(async () => (await heldDialog(app)) === null, "the question answered");
      const expected = answer === "mine" ? outside.replace(theirs, mine) : outside;
      await app.waitFor(() => read(dir) === expected, `round ${round}: the answer on disk`, 10000).catch(() => undefined);
      assertEqual(read(dir), expected, `round ${round}: references.bib after the answer`);
      await sleep(2000);
      assertEqual(read(dir), expected, `round ${round}: references.bib, nothing written after`);
    }
  } finally {
    await app.quit();
  }
});

test("an entry typed at the end of the bibliography while another program appends one: both entries, each whole", async () => {
  const dir = makeBook("* Chapitre un\nUn phare.\n", { "references.bib": BIB });
  const path = join(dir, "references.bib");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showView(app, "bibliography");
    await bibliographyShown(app);
    await app.exec(`document.querySelector(".bib-editor .cm-content").focus(); return true`);
    await pressKeys(app, `Ctrl+${KEY.end}`);
    await typeKeys(app, `@book{z,${KEY.enter}  title = {Jusant},${KEY.enter}`);
    // A reference manager appends its entry meanwhile; the author goes on typing while it is taken in.
    const appended = "@book{c,\n  title = {Amers}\n}\n";
    writeFileSync(path, BIB + appended);
    const rest = `  year = {2025}${KEY.enter}}${KEY.enter}`;
    for (const key of rest) {
      await typeKeys(app, key);
      await sleep(150);
    }
    await app.waitFor(async () => (await bibText(app, dir)).includes("{c,"), "the appended entry taken in", 15000);
    await app.exec(`document.querySelector(".bibliography-view .view-header-actions .btn.primary").click(); return true`);
    const typed = "@book{z,\n  title = {Jusant},\n  year = {2025}\n}\n";
    await app.waitFor(() => read(dir).includes("{z,"), "the typed entry on disk", 10000);
    const disk = read(dir);
    assertEqual(disk, BIB + appended + typed, "references.bib: the other program's entry, then the author's");
    assert(balanced(disk), "every brace closed");
    assertEqual(await app.exec(`return [...document.querySelectorAll(".bib-editor .cm-line")].map((line) => line.textContent).join("\\n")`), disk, "the editor shows the file");
    assertEqual(await app.exec(`return document.querySelectorAll(".error-banner").length`), 0, "no error shown");
  } finally {
    await app.quit();
  }
});

// Another program appends entries at the end of references.bib where the author's caret stands:
// rewritten through a temporary file, or where the file stands in two halves with a pause. One
// comes in while the author, the caret at the end, waits; one while the author types an entry
// there, a key every 80 ms, before, during and after the window takes it in.
const APPEND_WAYS = [
  ["renamed over the file", (path, text) => {
    writeFileSync(`${path}.autre`, text);
    renameSync(`${path}.autre`, path);
  }],
  ["written where it stands, in two halves", (path, text) => saveInPlace(path, text, { before: 200, pause: 2500 })],
];
for (const [way, write] of APPEND_WAYS) {
  test(`entries appended by another program where the author is typing one, key by key (${way}): every entry whole on disk, once each`, async () => {
    const dir = makeBook("* Chapitre un\nUn phare.\n", { "references.bib": BIB });
    const path = join(dir, "references.bib");
    const waited = "@book{c,\n  title = {Amers},\n  year = {1957}\n}\n";
    const meanwhile = "@book{d,\n  title = {Vents},\n  year = {1960}\n}\n";
    const app = await App.launch();
    try {
      await openBook(app, dir);
      await showView(app, "bibliography");
      await bibliographyShown(app);
      const shown = () => app.exec(`return [...document.querySelectorAll(".bib-editor .cm-line")].map((line) => line.textContent).join("\\n")`);
      // The author clicks in the last line, goes to the very end, and waits there while another
      // program's entry comes in.
      await pointerClick(app, ".bib-editor .cm-line:last-child");
      await pressKeys(app, `Ctrl+${KEY.end}`);
      await write(path, BIB + waited);
      await app.waitFor(async () => (await shown()) === BIB + waited, "the entry come in while the author waits", 20000);
      let typed = "";
      const type = async (keys) => {
        for (const key of keys) {
          await typeKeys(app, key);
          typed += key === KEY.enter ? "\n" : key;
          await sleep(80);
        }
      };
      await type(`@book{z,${KEY.enter}  title = {`);
      const writing = write(path, BIB + waited + meanwhile);
      // The title goes on, a word at a time, until the window has taken the other entry in,
      // and a few words after.
      const words = ["Jusant", "de", "mer", "haute"];
      let after = 0;
      for (let k = 0; after < 3; k++) {
        await type(`${k ? " " : ""}${words[k % words.length]}`);
        if (after > 0 || (await bibText(app, dir)).includes("{d,")) after++;
        assert(k < 60, "the appended entry was never taken in");
      }
      await writing;
      await type(`},${KEY.enter}  year = {2025}${KEY.enter}}${KEY.enter}`);
      // What the window shows: the other entries, and every key typed, as typed.
      const expected = BIB + waited + meanwhile + typed;
      assertEqual(await shown(), expected, "the editor, typing done");
      assert(await app.exec(`return !!document.activeElement?.closest(".bib-editor")`), "the caret still in the editor");
      await clickElement(app, ".bibliography-view .view-header-actions .btn.primary");
      await app.waitFor(() => read(dir).includes("{z,"), "the typed entry on disk", 10000);
      const disk = read(dir);
      assertEqual(disk, expected, "references.bib: the other program's entries, then the author's");
      for (const entry of [waited, meanwhile, typed]) assertEqual(disk.split(entry).length - 1, 1, `« ${entry.split("\n")[0]} » on disk`);
      assert(balanced(disk), "every brace closed");
    } finally {
      await app.quit();
    }
  }, { timeoutMs: 120000 });
}

test("a bibliography of 560 KB of braces never closed opens in the view, and the window answers keys while it does", async () => {
  const unclosed = "@book{k,\n" + "title={".repeat(80_000);
  const dir = makeBook("* Chapitre un\nUn phare.\n", { "references.bib": unclosed });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    // How long the window takes to answer a key: only that it answers is asserted (a window
    // held by its reading answers nothing until the driver gives up); the times are printed.
    await app.exec(`window.__keysAnswered = 0; window.addEventListener("keydown", () => window.__keysAnswered++, true); return true`);
    const answers = [];
    const answerKey = async (when) => {
      const before = await app.exec(`return window.__keysAnswered`);
      const started = Date.now();
      await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE008" }, { type: "keyUp", value: "\uE008" }] }] });
      assert((await app.exec(`return window.__keysAnswered`)) > before, `no answer to a key ${when}`);
      answers.push([when, Date.now() - started]);
    };
    await showView(app, "bibliography");
    await answerKey("as the view opens");
    await app.waitFor(() => app.exec(`return document.querySelector(".bib-entries-preview h3")?.textContent === "Références (1)"`), "the one entry listed", 30000);
    await answerKey("with the view shown");
    assertEqual(await app.exec(`return document.querySelector(".bib-entry code")?.textContent`), "k", "the entry's key");
    assert(await app.exec(`return document.querySelector(".bib-editor .cm-content")?.textContent.startsWith("@book{k,title={title={")`), "the text in the editor");
    // The author types at its start, as anywhere.
    await app.exec(`document.querySelector(".bib-editor .cm-content").focus(); return true`);
    await pressKeys(app, `Ctrl+${KEY.home}`);
    await typeKeys(app, "%");
    await app.waitFor(async () => (await bibText(app, dir)).startsWith("%@book{k,"), "the key typed");
    await answerKey("after typing");
    console.log(`    keys answered: ${answers.map(([when, ms]) => `${when} ${ms} ms`).join(", ")}`);
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });
