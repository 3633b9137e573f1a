// The bibliography's editor while another program writes references.bib: a save over lines that
// program changed asks, and the answer is what the disk holds, after the view was left too; an
// entry typed at the end while another one is appended there gives both, each whole.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, pressKeys, screenshot, showView, sleep } from "../harness/books.mjs";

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
