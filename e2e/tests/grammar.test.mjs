// Grammar and synonyms in the real window: Grammalecte's marks in the source editor and its
// fixes reaching the disk, the book's custom words, the thesaurus pop-up over Debian's French
// MyThes files, and an English book checked by a local LanguageTool stand-in.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startLanguageTool } from "../fixtures/languagetool-standin.mjs";
import { makeBook, openBook, pressKeys, screenshot, showView } from "../harness/books.mjs";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";

async function click(app, selector) {
  await app.call("POST", `/element/${await findElement(app, selector)}/click`, {});
}

/** A button of the options row, found by the start of its text. */
async function optionsButton(app, label) {
  const id = await app.waitFor(
    () =>
      app.exec(
        `const button = [...document.querySelectorAll(".editor-options-row button")].find((b) => b.textContent.startsWith(arguments[0]));
         if (!button) return null;
         button.setAttribute("data-e2e", arguments[0]);
         return true;`,
        label,
      ),
    `the options button ${label}`,
  );
  return id && findElement(app, `.editor-options-row button[data-e2e="${label}"]`);
}

async function openOptions(app) {
  await click(app, ".editor-top-bar .icon-btn");
  await findElement(app, ".editor-options-row");
}

async function showCode(app) {
  await app.call("POST", `/element/${await optionsButton(app, "Afficher le code")}/click`, {});
  await findElement(app, ".org-editor .cm-content");
}

/** The window point at the middle of a word of the source editor. */
function wordPoint(app, word) {
  return app.exec(
    `const view = document.querySelector(".org-editor .cm-content");
     const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(arguments[0]);
       if (at === -1) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + arguments[0].length);
       const box = range.getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
     }
     return null;`,
    word,
  );
}

async function pointer(app, x, y, button, moves = []) {
  await app.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", duration: 0, origin: "viewport", x, y }, ...moves, { type: "pointerDown", button }, { type: "pointerUp", button }],
      },
    ],
  });
}

const diskText = (dir, name = "livre.org") => readFileSync(join(dir, name), "utf8");

/** The words the source editor marks, once the automatic check has marked any (it runs once the author pauses). */
async function lintMarks(app) {
  const marks = `[...document.querySelectorAll(".org-editor .cm-lintRange-warning")].map((m) => m.textContent)`;
  await app.waitFor(() => app.exec(`return ${marks}.join("|")`), "the lint marks", 30000);
  return app.exec(`return ${marks}`);
}

test("Grammalecte marks a misspelt word of the chapter; its fix replaces just it on disk, and a name becomes a custom word", async () => {
  const livre = "#+title: Roman\n* Chapitre 1\nLa sourri de Zorglub dort dans la grange.\n* Chapitre 2\nFin.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await openOptions(app);
    await showCode(app);
    const marked = await lintMarks(app);
    assertEqual(marked, ["sourri", "Zorglub"], "the marked words");
    const highlighted = await app.exec(`return CSS.highlights.get("grammar-spelling")?.size ?? 0`);
    assertEqual(highlighted, 2, "spelling highlights in the preview");
    const badge = await app.exec(`return document.querySelector(".editor-options-row .grammar-count-badge")?.textContent`);
    assertEqual(badge, "2", "the count on the corrections button");

    await app.call("POST", `/element/${await optionsButton(app, "Corrections")}/click`, {});
    await findElement(app, ".editor-grammar-panel .grammar-issue");
    await screenshot(app, "/tmp/velmora-grammar-panel.png");

    // "Toujours ignorer « Zorglub »": the name joins book_meta.org and its issue goes.
    await app.exec(`[...document.querySelectorAll(".editor-grammar-panel button")].find((b) => b.textContent.includes("Zorglub"))?.setAttribute("data-e2e", "add")`);
    await click(app, '.editor-grammar-panel button[data-e2e="add"]');
    await app.waitFor(() => diskText(dir, "book_meta.org").includes("* Mots personnalisés\n- Zorglub\n"), "the custom word on disk", 10000);
    assertEqual(diskText(dir, "book_meta.org"), "* Objectifs\n\n* Mots personnalisés\n- Zorglub\n", "book_meta.org");
    await app.waitFor(async () => (await app.exec(`return document.querySelectorAll(".editor-grammar-panel .grammar-issue").length`)) === 1, "one issue left");

    await click(app, '.editor-grammar-panel button[title="Remplacer par « souris »"]');
    const expected = livre.replace("sourri", "souris");
    await app.waitFor(() => diskText(dir) === expected, "the fixed text on disk", 10000);
    assertEqual(diskText(dir), expected, "livre.org after the fix");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 120000 });

test("a technical chapter's listings are not checked as French: only the prose around them gets its issue", async () => {
  const livre = [
    "#+title: Manuel",
    "* Chapitre 1",
    "Ajoutez la sourri au fichier des dépôts.",
    "#+begin_src sh",
    "deb url distribution composant1 composant2",
    "apt-get install -y paquetx",
    "#+end_src",
    "Puis vérifiez la configuration.",
    "  #+BEGIN_EXAMPLE",
    "utilisateurx:x:1000:1000:gecos:/home/utilisateurx",
    "  #+END_EXAMPLE",
    "Fin.",
  ].join("\n") + "\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await openOptions(app);
    await showCode(app);
    const marked = await lintMarks(app);
    assertEqual(marked, ["sourri"], "the marked words: the prose's, none of a listing's");
    const badge = await app.exec(`return document.querySelector(".editor-options-row .grammar-count-badge")?.textContent`);
    assertEqual(badge, "1", "the count on the corrections button");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 120000 });

test("a whole-book check lists its hundreds of issues a screenful at a time, and the count says which text it covers", async () => {
  const chapter = (n) => [`* Chapitre ${n}`, ...Array.from({ length: 150 }, () => "La sourri dort.")].join("\n");
  const livre = ["#+title: Roman", chapter(1), chapter(2), chapter(3)].join("\n") + "\n";
  const lastLine = livre.trimEnd().split("\n").length;
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await openOptions(app);
    const badgeTitle = () => app.exec(`return document.querySelector(".editor-options-row .grammar-count-badge")?.title ?? ""`);
    // The book opens on its first chapter alone: the automatic check covers it.
    await app.waitFor(async () => (await badgeTitle()) !== "", "the automatic check's count", 60000);
    assertEqual(await badgeTitle(), "Suggestions du chapitre « Chapitre 1 »", "what the count covers");

    await click(app, ".scoped-chapter-banner button");
    await app.call("POST", `/element/${await optionsButton(app, "Corrections")}/click`, {});
    // "Analyser" once the automatic check of the whole book's first chapters is done.
    await app.waitFor(
      () => app.exec(`const b = [...document.querySelectorAll(".editor-grammar-actions button")].find((b) => b.textContent === "Analyser"); return !!b && !b.disabled;`),
      "the check button",
      60000,
    );
    await app.exec(`[...document.querySelectorAll(".editor-grammar-actions button")].find((b) => b.textContent === "Analyser").click()`);
    await app.waitFor(async () => (await badgeTitle()) === "Suggestions de tout le livre", "the whole book's count", 120000);
    const count = await app.exec(`return Number(document.querySelector(".editor-options-row .grammar-count-badge").textContent)`);
    assertEqual(count, 450, "issues in the whole book");
    // The panel draws its line in a frame of its own, after the count's.
    await app
      .waitFor(() => app.exec(`return document.querySelector(".editor-grammar-coverage")?.textContent === "Suggestions de tout le livre"`), "the panel's line", 10000)
      .catch(async () => assertEqual(await app.exec(`return document.querySelector(".editor-grammar-coverage")?.textContent`), "Suggestions de tout le livre", "the panel's line"));
    const drawn = await app.exec(`return document.querySelectorAll(".editor-grammar-panel .grammar-issue").length`);
    assert(drawn > 0 && drawn < 60, `rows drawn for 450 issues: ${drawn}`);

    // Scrolled to its end, the list shows the book's last issue.
    await app.exec(`const list = document.querySelector(".editor-grammar-list"); list.scrollTop = list.scrollHeight;`);
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".editor-grammar-panel .grammar-line")].some((line) => line.textContent === arguments[0])`, `L.${lastLine}`),
      "the last issue's row",
    );
    await screenshot(app, "/tmp/velmora-grammar-panel-end.png");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 240000 });

test("the thesaurus pop-up offers synonyms of “maison” on a right click, and picking one changes just that word on disk", async () => {
  const livre = "#+title: Roman\n* Chapitre 1\nLa maison du port, et la maison du phare.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await app.exec(`localStorage.setItem("velmora-gui:grammar", JSON.stringify({ auto: false }))`);
    await openBook(app, dir);
    await openOptions(app);
    await showCode(app);
    const point = await app.waitFor(() => wordPoint(app, "maison"), "the word in the source editor");
    await pointer(app, point.x, point.y, 2);
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".thesaurus-popup .thesaurus-term").length > 5`), "the synonyms", 15000);
    const head = await app.exec(`return document.querySelector(".thesaurus-popup .thesaurus-head").textContent`);
    assert(head.includes("Synonymes de « maison »") && head.includes("fr"), `the pop-up's head: ${head}`);
    await screenshot(app, "/tmp/velmora-thesaurus.png");
    await app.exec(`[...document.querySelectorAll(".thesaurus-term")].find((b) => b.textContent === "demeure").setAttribute("data-e2e", "pick")`);
    await click(app, '.thesaurus-term[data-e2e="pick"]');
    const expected = livre.replace("La maison du port", "La demeure du port");
    await app.waitFor(() => diskText(dir) === expected, "the synonym on disk", 10000);
    assertEqual(await app.exec(`return !!document.querySelector(".thesaurus-popup")`), false, "the pop-up closed");

    // The shortcut looks up the word at the caret; Escape gives the focus back to the editor.
    const second = await wordPoint(app, "maison");
    await pointer(app, second.x, second.y, 0);
    await pressKeys(app, "Alt+s");
    await app.waitFor(() => app.exec(`return document.activeElement?.classList.contains("thesaurus-term")`), "the first synonym focused", 15000);
    assertEqual(await app.exec(`return !!document.querySelector(".thesaurus-foot")`), false, "the right-click hint without a right click");
    await pressKeys(app, "\uE00C");
    await app.waitFor(() => app.exec(`return !document.querySelector(".thesaurus-popup") && !!document.activeElement?.closest(".org-editor")`), "the focus back in the editor");
    assertEqual(diskText(dir), expected, "livre.org after the shortcut");

    // In the editable preview the shortcut works on the word at the caret too.
    const inPreview = await app.exec(
      `const block = [...document.querySelectorAll(".preview-content [contenteditable='true']")].find((b) => b.textContent.includes("phare"));
       const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
       for (let node = walker.nextNode(); node; node = walker.nextNode()) {
         const at = node.data.indexOf("phare");
         if (at === -1) continue;
         const range = document.createRange();
         range.setStart(node, at + 2);
         range.setEnd(node, at + 3);
         const box = range.getBoundingClientRect();
         return { x: Math.round(box.left), y: Math.round(box.top + box.height / 2) };
       }
       return null;`,
    );
    await pointer(app, inPreview.x, inPreview.y, 0);
    await pressKeys(app, "Alt+s");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".thesaurus-popup .thesaurus-term").length > 0`), "the synonyms of the preview's word", 15000);
    const word = await app.exec(`return document.querySelector(".thesaurus-title").textContent`);
    assertEqual(word, "Synonymes de « phare »", "the preview's word");
    await app.exec(`document.querySelector(".thesaurus-term").setAttribute("data-e2e", "first")`);
    const term = await app.exec(`return document.querySelector(".thesaurus-term").textContent.replace(/\\s*\\([^)]*\\)/g, "").trim()`);
    await click(app, '.thesaurus-term[data-e2e="first"]');
    const withPreview = expected.replace("du phare", `du ${term}`);
    await app.waitFor(() => diskText(dir) === withPreview, "the preview's synonym on disk", 15000);
  } finally {
    await app.quit();
  }
});

test("an English book is checked by the LanguageTool server typed in the settings, and a fix chosen in the preview reaches the disk", async () => {
  const server = await startLanguageTool([
    { word: "go", id: "HE_VERB_AGR", message: "The verb does not agree with “He”.", replacements: ["goes"], issueType: "grammar", category: "GRAMMAR" },
  ]);
  const livre = "#+LANGUAGE: en\n* Chapter 1\nEvery day 😀 *he* go home.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    // The author types the server's address in the settings, as the README tells.
    await showView(app, "settings");
    const field = await findElement(app, ".settings-view .languagetool-url input");
    await app.call("POST", `/element/${field}/clear`, {});
    await app.call("POST", `/element/${field}/value`, { text: server.url });
    await showView(app, "editor");
    await app.waitFor(() => app.exec(`return (CSS.highlights.get("grammar-grammar")?.size ?? 0) === 1`), "the preview highlight", 30000);
    assertEqual(server.requests[0].language, "en-US", "the language sent");
    assertEqual(server.requests[0].contentType, "application/x-www-form-urlencoded", "the request's form");
    assert(/^Every day 😀 .*he.* go home\.$/.test(server.requests[0].text), `the prose sent: ${JSON.stringify(server.requests[0].text)}`);

    // A click on the highlighted word opens its pop-up; its replacement goes into the text.
    const box = await app.exec(
      `const shown = [...CSS.highlights.get("grammar-grammar")][0];
       const range = document.createRange();
       range.setStart(shown.startContainer, shown.startOffset);
       range.setEnd(shown.endContainer, shown.endOffset);
       const rect = range.getBoundingClientRect();
       return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2), text: range.toString() };`,
    );
    assertEqual(box.text, "go", "the highlighted words");
    await pointer(app, box.x, box.y, 0);
    await findElement(app, ".grammar-popup");
    await screenshot(app, "/tmp/velmora-grammar-popup.png");
    await app.exec(`[...document.querySelectorAll(".grammar-popup-replacements button")].find((b) => b.textContent === "goes").setAttribute("data-e2e", "fix")`);
    await click(app, '.grammar-popup button[data-e2e="fix"]');
    const expected = livre.replace("he* go", "he* goes");
    await app.waitFor(() => diskText(dir) === expected, "the fix on disk", 10000);
  } finally {
    await app.quit();
    await server.close();
  }
});
