// The editor view in the real window: writing in the source editor, the live preview beside
// it, the autosave reaching the disk, and a hostile book that must stay inert.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, sleep } from "../harness/books.mjs";
import { inkIn, paintedWindow } from "../harness/pixels.mjs";

// Shows the source editor beside the preview: the options row's toggle of the code column.
async function showCode(app) {
  await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row button[aria-pressed]")`), "the options row");
  await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
}

const previewText = (app) => app.exec(`return document.querySelector(".preview-content").textContent`);

test("typing in the source editor updates the preview and reaches the disk after the autosave delay", async () => {
  const livre = "#+title: Roman\n* Premier chapitre\nIl pleuvait.\n* Second chapitre\nFin.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);

    // The second line of the chapter, clicked, then its end, then real keystrokes.
    const line = await findElement(app, ".org-editor .cm-line:nth-child(2)");
    await app.call("POST", `/element/${line}/click`, {});
    await app.call("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [{ type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }],
        },
      ],
    });
    const content = await findElement(app, ".org-editor .cm-content");
    await app.call("POST", `/element/${content}/value`, { text: " Le vent soufflait." });

    await app.waitFor(async () => (await previewText(app)).includes("Il pleuvait. Le vent soufflait."), "the preview to follow");
    const expected = livre.replace("Il pleuvait.", "Il pleuvait. Le vent soufflait.");
    await app.waitFor(() => readFileSync(join(dir, "livre.org"), "utf8") === expected, "the text on disk", 10000);
    assertEqual(readFileSync(join(dir, "livre.org"), "utf8"), expected, "livre.org after the autosave");
  } finally {
    await app.quit();
  }
});

test("a byte-order mark at the start of the book is not drawn in the source editor and stays first on disk", async () => {
  const livre = "\ufeffIl pleuvait.\nFin.\n";
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await showCode(app);
    const firstLine = () => app.exec(`return document.querySelector(".org-editor .cm-line").textContent`);
    await app.waitFor(async () => (await firstLine()) === "Il pleuvait.", "the first line without a mark drawn").catch(() => undefined);
    assertEqual(await firstLine(), "Il pleuvait.", "the first line as the source editor draws it");
    assertEqual(await app.exec(`return document.querySelectorAll(".org-editor .cm-specialChar").length`), 0, "control characters drawn");

    // Words typed at the very start of the first line go after the mark.
    const line = await findElement(app, ".org-editor .cm-line");
    await app.call("POST", `/element/${line}/click`, {});
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE011" }, { type: "keyUp", value: "\uE011" }] }],
    });
    const content = await findElement(app, ".org-editor .cm-content");
    await app.call("POST", `/element/${content}/value`, { text: "Ce matin, " });
    const expected = "\ufeffCe matin, Il pleuvait.\nFin.\n";
    await app.waitFor(() => readFileSync(join(dir, "livre.org"), "utf8") === expected, "the text on disk", 10000).catch(() => undefined);
    assertEqual(readFileSync(join(dir, "livre.org"), "utf8"), expected, "livre.org after typing at the start of the first line");
  } finally {
    await app.quit();
  }
});

test("a hostile book opened in the real window runs no script and shows its markup as text", async () => {
  const evil = `<script>window.__pwned = 1</script><img src=x onerror="window.__pwned = 2"><svg onload="window.__pwned = 3">`;
  const livre = [
    `* Chapitre ${evil} :tag:`,
    evil,
    `- ${evil}`,
    `# ${evil}`,
    `[[javascript:window.__pwned=4][un lien ${evil}]]`,
    `[[gloss:${evil}]]`,
    `[[https://127.0.0.1:9/x" onerror="window.__pwned=5.png][image]]`,
    `![${evil}](javascript:window.__pwned=6)`,
    `Mallory et Mal ${evil}`,
    "* Suite",
    "Fin.",
  ].join("\n");
  const dir = makeBook(livre, {
    "personnages.org": `* Personnages\n** Mallory\n- alias: Mal\n- couleur: red;background:url(https://127.0.0.1:9/)\n- image: ${evil}\n`,
    "glossaire.org": `* Glossaire\n** ${evil}\n${evil}\n`,
  });
  const app = await App.launch();
  try {
    await app.exec(`localStorage.setItem("velmora-preview-options", JSON.stringify({ showComments: true, showTitleTags: true, linkCharacters: true, characterOverlay: true }))`);
    await openBook(app, dir);
    // Every kind of block drawn, links clicked, mentions hovered.
    await app.exec(
      `for (const a of document.querySelectorAll(".preview-content a")) a.click();
       for (const m of document.querySelectorAll(".preview-content .char-mention")) {
         m.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
         m.click();
       }`,
    );
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const report = await app.exec(
      `const root = document.querySelector(".live-preview");
       const handlers = [...root.querySelectorAll("*")].flatMap((e) => [...e.attributes].filter((a) => a.name.startsWith("on")).map((a) => a.name));
       return {
         pwned: window.__pwned ?? null,
         scripts: root.querySelectorAll("script, svg, iframe, object, embed").length,
         handlers,
         hrefs: [...root.querySelectorAll("[href]")].map((e) => e.getAttribute("href")).filter((h) => h !== "#"),
         location: location.hash,
         text: root.textContent.includes("<script>window.__pwned = 1</script>"),
       };`,
    );
    assertEqual(report.pwned, null, "what the book's script would have set");
    assertEqual(report.scripts, 0, "script-capable elements in the preview");
    assertEqual(report.handlers, [], "event handler attributes in the preview");
    assertEqual(report.hrefs, [], "links that lead anywhere");
    assertEqual(report.location, "", "the page's address after clicking the book's links");
    assert(report.text, "the book's markup is shown as text");
  } finally {
    await app.quit();
  }
});

test("a go-to-line request scrolls the preview of a long book to the line, and scrolling it reports the line at its top", async () => {
  const lines = ["#+title: Long"];
  for (let chapter = 1; chapter <= 60; chapter++) {
    lines.push(`* Chapitre ${chapter}`);
    for (let paragraph = 0; paragraph < 40; paragraph++) lines.push(`Paragraphe ${paragraph} du chapitre ${chapter}, assez long pour passer à la ligne.`, "");
  }
  const dir = makeBook(lines.join("\n") + "\n");
  const target = lines.indexOf("* Chapitre 45");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.exec(`window.__velmoraStore.setScopedHeadingLine(null)`);
    // Chunks far from the view keep only their height: the last one holds the chapter.
    const lastChunkLine = () => app.exec(`return Number([...document.querySelectorAll(".preview-content > .preview-chunk")].pop()?.dataset.lastLine ?? -1)`);
    await app.waitFor(async () => (await lastChunkLine()) > target, "the whole book in the preview");
    await app.exec(`window.__velmoraStore.goToLine(arguments[0])`, target);
    const isDrawn = (line) => app.exec(`return !!document.querySelector('.preview-content [data-line-start="' + arguments[0] + '"]')`, line);
    const offsetOf = (line) =>
      app.exec(
        `const content = document.querySelector(".preview-content");
         const element = content.querySelector('[data-line-start="' + arguments[0] + '"]');
         return element.getBoundingClientRect().top - content.getBoundingClientRect().top;`,
        line,
      );
    await app.waitFor(async () => Math.abs(await offsetOf(target)) < 40, "the chapter at the preview's top", 10000);
    // The smooth scroll comes to rest before the author scrolls on.
    await new Promise((resolve) => setTimeout(resolve, 1000));

    // Scrolling back by hand until another chapter's heading sits just above the top edge + 56 px
    // makes that heading the caret line. An author's scroll starts with the wheel (or a key, a
    // press on the scroll bar): the preview then knows the scroll is no longer its own.
    const other = lines.indexOf("* Chapitre 12");
    // Far above, that chapter is not drawn: scrolling its part of the book into view draws it.
    assertEqual(await isDrawn(other), false, "a far chapter drawn");
    await app.exec(
      `const content = document.querySelector(".preview-content");
       const chunk = [...content.querySelectorAll(":scope > .preview-chunk")].find((c) => Number(c.dataset.lastLine) >= arguments[0]);
       content.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
       content.scrollTop += chunk.getBoundingClientRect().top - content.getBoundingClientRect().top;`,
      other,
    );
    await app.waitFor(() => isDrawn(other), "the chapter drawn as its part comes into view");
    await app.exec(
      `const content = document.querySelector(".preview-content");
       const element = content.querySelector('[data-line-start="' + arguments[0] + '"]');
       content.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true }));
       content.scrollTop += element.getBoundingClientRect().top - content.getBoundingClientRect().top - 50;`,
      other,
    );
    await app.waitFor(() => app.exec(`return window.__velmoraBook.cursorLine === arguments[0]`, other), "the caret line from the scroll", 10000);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert(Math.abs((await offsetOf(other)) - 50) < 5, "the preview stays where it was scrolled");
  } finally {
    await app.quit();
  }
});

// Real key presses in the focused element: Enter as "\n", every other character as itself.
// An author pauses at the end of a line: the editor has read the line by the time Enter comes.
async function typeKeys(app, text) {
  const actions = [];
  for (const character of text) {
    if (character === "\n") actions.push({ type: "pause", duration: 400 });
    const value = character === "\n" ? "\uE007" : character;
    actions.push({ type: "keyDown", value }, { type: "keyUp", value });
  }
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.call("DELETE", "/actions");
}

test("headings typed in the source editor of intrigues.org start at the margin, and the timeline shows each one", async () => {
  // The caret on the line after the top heading, as in a new plots file.
  const intrigues = "* Intrigues\n";
  const dir = makeBook("* Chapitre\nTexte.\n", { "intrigues.org": intrigues });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.exec(`document.querySelector('.sidebar button[data-file="intrigues"]').click()`);
    await findElement(app, ".plot-gantt");
    await showCode(app);
    const rows = () => app.exec(`return document.querySelectorAll(".plot-gantt-row").length`);
    const before = await rows();

    // The caret at the end of the text, then the author's keys.
    const last = await findElement(app, ".org-editor .cm-line:last-child");
    await app.call("POST", `/element/${last}/click`, {});
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }] }] });
    await sleep(300);
    await typeKeys(app, "** Le retour du roi 26-28\nUne description\n** Épilogue 29");
    const expected = intrigues + "** Le retour du roi 26-28\nUne description\n** Épilogue 29";
    const onDisk = () => readFileSync(join(dir, "intrigues.org"), "utf8");
    await app.waitFor(() => onDisk() === expected, "the headings on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(), expected, "intrigues.org after typing");
    await app.waitFor(async () => (await rows()) === before + 2, "two more rows in the timeline").catch(() => undefined);
    assertEqual(await rows(), before + 2, "rows of the timeline");
    await screenshot(app, "/tmp/velmora-intrigues-typed.png");

    // Stars typed at the start of an indented line make a heading at the margin.
    await typeKeys(app, "\n  Un retrait\n** Suite 30");
    const withIndent = expected + "\n  Un retrait\n** Suite 30";
    await app.waitFor(() => onDisk() === withIndent, "the third heading on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(), withIndent, "intrigues.org after a heading typed on an indented line");
  } finally {
    await app.quit();
  }
});

// A real double click on the middle of the first element matching the selector.
async function doubleClick(app, selector) {
  await findElement(app, selector);
  const box = await app.exec(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + r.height / 2) };`,
    selector,
  );
  const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
  await app.call("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: "viewport", x: box.x, y: box.y }, ...press, ...press] }],
  });
  await app.call("DELETE", "/actions");
}

const scopedTitle = (app) => app.exec(`return document.querySelector(".scoped-chapter-banner strong")?.textContent ?? null`);

test("the isolated chapter is the one shown again after closing and reopening the book, and the preview names the source editor's line", async () => {
  const livre = [
    "#+title: Roman",
    "* Première partie",
    "Avant-propos.",
    "** Chapitre 1",
    ...Array.from({ length: 12 }, (_, i) => `Ligne ${i + 1} du chapitre.`),
    "** Chapitre 2",
    "Suite.",
    "* Deuxième partie",
    "Fin.",
  ].join("\n");
  const dir = makeBook(livre);
  let app = await App.launch();
  try {
    await openBook(app, dir);
    await app.waitFor(async () => (await scopedTitle(app)) === "Première partie", "the first part isolated on a first opening");
    await doubleClick(app, '.preview-content [data-block-kind="heading"][data-line-start="2"]');
    await app.waitFor(async () => (await scopedTitle(app)) === "Chapitre 1", "Chapitre 1 isolated");

    // Closed from the sidebar, opened again from the start screen.
    await app.exec(`document.querySelector(".sidebar-change-book").click()`);
    await openBook(app, dir);
    await app.waitFor(async () => (await scopedTitle(app)) === "Chapitre 1", "Chapitre 1 isolated after reopening").catch(() => undefined);
    assertEqual(await scopedTitle(app), "Chapitre 1", "the isolated chapter after reopening the book");

    // The window closed, the application started again.
    const home = app.home;
    await app.quit();
    app = await App.launch({ home });
    await openBook(app, dir);
    await app.waitFor(async () => (await scopedTitle(app)) === "Chapitre 1", "Chapitre 1 isolated after a restart").catch(() => undefined);
    assertEqual(await scopedTitle(app), "Chapitre 1", "the isolated chapter after a restart");

    // The seventh line of the chapter, clicked in the source editor.
    await showCode(app);
    const seventh = await findElement(app, ".org-editor .cm-line:nth-child(7)");
    await app.call("POST", `/element/${seventh}/click`, {});
    const lines = async () =>
      app.exec(`return [document.querySelector(".org-editor .cm-activeLineGutter")?.textContent, document.querySelector(".preview-line-no")?.textContent]`);
    await app.waitFor(async () => (await lines()).join() === "7,ligne 7", "the caret on the chapter's seventh line").catch(() => undefined);
    assertEqual(await lines(), ["7", "ligne 7"], "the line number in the source editor's gutter and in the preview's status");
  } finally {
    await app.quit();
  }
});

test("the source editor's line numbers are painted after a book-wide search jumps far into a long book", async () => {
  // About 45,000 words: long paragraphs and short lines of dialogue, the whole book shown.
  const words = "le vent soufflait sur la lande et les arbres pliaient sous la pluie froide pendant que Marie marchait vers la maison".split(" ");
  let next = 0;
  const sentence = (count) => Array.from({ length: count }, () => words[next++ % words.length]).join(" ") + ".";
  const lines = ["#+title: Long"];
  for (let chapter = 1; chapter <= 40; chapter++) {
    lines.push(`* Chapitre ${chapter}`);
    for (let paragraph = 0; paragraph < 30; paragraph++) {
      lines.push(paragraph % 3 === 0 ? sentence(90) : `— ${sentence(8)}`, "");
      if (paragraph % 5 === 0) lines.push(`- ${sentence(5)}`);
    }
  }
  lines[2471] = "Le navire partit pour Zanzibar ce matin-là, sans prévenir personne au port.";
  const dir = makeBook(lines.join("\n") + "\n");
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.exec(`window.__velmoraStore.setScopedHeadingLine(null)`);
    await sleep(1000);
    // The search, its hit chosen, then the code shown beside the preview.
    await app.exec(`window.dispatchEvent(new Event("open-book-search"))`);
    const input = await findElement(app, ".book-search-input");
    await app.call("POST", `/element/${input}/value`, { text: "Zanzibar" });
    await app.call("POST", `/element/${await findElement(app, ".book-search-hit")}/click`, {});
    await app.waitFor(() => app.exec(`return window.__velmoraBook.cursorLine === 2471`), "the jump");
    await sleep(1500);
    await showCode(app);

    const numbersPainted = async (what) => {
      await app.waitFor(() => app.exec(`return document.querySelector(".org-editor .cm-activeLineGutter")?.textContent === "2472"`), `${what}: the caret's line number`);
      await sleep(500);
      const column = await app.exec(
        `const gutter = document.querySelector(".org-editor .cm-lineNumbers").getBoundingClientRect();
         const view = document.querySelector(".org-editor .cm-scroller").getBoundingClientRect();
         return { left: gutter.left, width: gutter.width, top: view.top, height: view.height, page: window.innerWidth, tall: document.querySelector(".org-editor .cm-gutters").offsetHeight };`,
      );
      const ink = inkIn(await paintedWindow(app), column, column.page);
      await screenshot(app, "/tmp/velmora-gutter-after-jump.png");
      assert(ink > 200, `${what}: the line numbers are painted (${ink} pixels of ink in their column ${column.tall} px tall)`);
    };
    await numbersPainted("after the jump");
    // The caret moved down and back: the numbers stay.
    for (const key of ["\uE015", "\uE013"]) {
      await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }] });
    }
    await app.call("DELETE", "/actions");
    await numbersPainted("after moving the caret");
  } finally {
    await app.quit();
  }
});

test("the preview's status reads the line of the book now open, not the one the book before was at", async () => {
  const paragraphs = (book) => Array.from({ length: 15 }, (_, k) => `Paragraphe ${k + 1} de ${book}.\n`).join("\n");
  const first = makeBook(`#+title: Premier\n* Partie\n${paragraphs("premier")}`);
  const second = makeBook(`#+title: Second\n* Partie\n${paragraphs("second")}`);
  const app = await App.launch();
  try {
    await openBook(app, first);
    const status = () => app.exec(`return document.querySelector(".preview-line-no")?.textContent ?? null`);
    // A click on a line far down the first book, in the source editor, puts the caret there.
    await showCode(app);
    const twelfth = await findElement(app, ".org-editor .cm-line:nth-child(12)");
    await app.call("POST", `/element/${twelfth}/click`, {});
    await app.waitFor(async () => (await status()) === "ligne 12", "the caret on the first book's twelfth line");

    await app.exec(`document.querySelector(".sidebar-change-book").click()`);
    await openBook(app, second);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.project.path === arguments[0]`, second), "the second book open");
    await sleep(500);
    assertEqual(await status(), "ligne 1", "the status once the second book is open");
  } finally {
    await app.quit();
  }
});
