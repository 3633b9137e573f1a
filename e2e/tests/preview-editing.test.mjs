// Editing inside the live preview in the real window: what the author types reaches exactly
// its line on disk, a block only visited is never rewritten, and closing the window right after
// an edit loses nothing.
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, pointerClick as click, pressKeys, screenshot, sleep } from "../harness/books.mjs";

// Mallory's sheet holds more than the harness's: her colour and a field the card must keep.
const PERSONNAGES = "* Personnages\n** Mallory\n- alias: Mal\n- couleur: #c0392b\n- objectifs: retrouver la lettre\n";

// Lines written the way authors write them, some of which the preview cannot draw back
// exactly (indentation, other bullets, markup): only an edit may ever rewrite them.
const LIVRE = [
  "* Chapitre",
  "Il pleuvait sur la ville.",
  "",
  "- premier point",
  "  + point imbriqué avec *gras* et /italique/ au milieu",
  "    - encore plus bas [[https://exemple.org][un lien]]",
  "- todo relire",
  "Mallory attendait.",
  "",
].join("\n");

const makePreviewBook = () => makeBook(LIVRE, { "personnages.org": PERSONNAGES });

// Opens the book and waits until the preview takes typing.
async function openEditablePreview(app, dir) {
  await openBook(app, dir);
  await app.waitFor(() => app.exec(`return !!document.querySelector('.preview-content [contenteditable="true"]')`), "the editable preview");
}

/** The editable element of the block drawn for a line. */
const editableAt = (line) =>
  `.preview-content [data-line-start="${line}"][contenteditable="true"], .preview-content [data-line-start="${line}"] [contenteditable="true"]`;

/** Real key presses: End, then the text. */
async function typeAtEnd(app, text) {
  const keys = [{ type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }];
  for (const character of text) keys.push({ type: "keyDown", value: character }, { type: "keyUp", value: character });
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}

const onDisk = (dir) => readFileSync(join(dir, "livre.org"), "utf8");

test("a paragraph edited in the preview changes exactly its line on disk; visiting nested items changes nothing", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    const mtime = statSync(join(dir, "livre.org")).mtimeMs;

    // Into the nested items and out again, twice, with the caret moved inside them.
    for (const line of [4, 5, 4, 3]) {
      await click(app, editableAt(line));
      await typeAtEnd(app, "");
    }
    await click(app, ".preview-status-line");
    await sleep(2500);
    assertEqual(onDisk(dir), LIVRE, "livre.org after visiting blocks without typing");
    assertEqual(statSync(join(dir, "livre.org")).mtimeMs, mtime, "livre.org was not even written");

    await click(app, editableAt(1));
    await typeAtEnd(app, " Le vent soufflait.");
    // Leaving the block hands the edit over at once; the autosave then writes it.
    await click(app, editableAt(7));
    const expected = LIVRE.replace("Il pleuvait sur la ville.", "Il pleuvait sur la ville. Le vent soufflait.");
    await app.waitFor(() => onDisk(dir) === expected, "the edited line on disk", 10000);
    const before = LIVRE.split("\n");
    const changed = onDisk(dir)
      .split("\n")
      .map((line, i) => [i, line])
      .filter(([i, line]) => line !== before[i]);
    assertEqual(changed, [[1, "Il pleuvait sur la ville. Le vent soufflait."]], "the lines that changed");

    // The nested item edited keeps its indentation and bullet.
    await click(app, editableAt(4));
    await typeAtEnd(app, " !");
    await click(app, editableAt(7));
    const nested = expected.replace("  + point imbriqué avec *gras* et /italique/ au milieu", "  + point imbriqué avec *gras* et /italique/ au milieu !");
    await app.waitFor(() => onDisk(dir) === nested, "the nested item on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), nested, "livre.org after editing a nested item");

    // Enter at the end of a paragraph opens a new one below, where the caret goes.
    await click(app, editableAt(7));
    await typeAtEnd(app, "");
    await pressKeys(app, "\uE007");
    await app.waitFor(
      () => app.exec(`return document.activeElement?.matches('.preview-content [data-line-start="8"]') ?? false`),
      "the caret in the new paragraph",
    );
    await typeAtEnd(app, "Une ligne nouvelle.");
    await click(app, editableAt(1));
    const inserted = nested.replace("Mallory attendait.\n", "Mallory attendait.\nUne ligne nouvelle.\n");
    await app.waitFor(() => onDisk(dir) === inserted, "the new paragraph on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), inserted, "livre.org after a new paragraph");

    // Down on a block's last line goes on to the next block; the text stays as it is.
    await click(app, editableAt(3));
    await pressKeys(app, "\uE015");
    await app.waitFor(
      () => app.exec(`return document.activeElement?.matches('.preview-content [data-line-start="4"]') ?? false`),
      "the caret in the block below",
    );
    await sleep(2000);
    assertEqual(onDisk(dir), inserted, "livre.org after moving with the arrow keys");
  } finally {
    await app.quit();
  }
});

test("a line typed in keeps every character the author did not type; a tag added and removed gives its heading back", async () => {
  const NBSP = "\u00a0";
  // French typography: no-break spaces before the high signs and inside the quotes, a tab.
  const livre = ["* Chapitre", `** Frontaux${NBSP}: os du crâne`, `Il dit${NBSP}: «${NBSP}Viens${NBSP}!${NBSP}» Puis\trien.`, "Fin.", ""].join("\n");
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    await click(app, editableAt(2));
    await typeAtEnd(app, " Essai 2.");
    await click(app, editableAt(3));
    const typed = livre.replace("Puis\trien.", "Puis\trien. Essai 2.");
    await app.waitFor(() => onDisk(dir) === typed, "the typed words on disk, the rest of the line as it was", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), typed, "livre.org after typing at the end of a line with no-break spaces");

    // A word typed right before a no-break space: the space stays with the colon it holds.
    await click(app, editableAt(2));
    await app.exec(
      `const text = document.querySelector(arguments[0]).firstChild;
       const range = document.createRange();
       range.setStart(text, text.data.indexOf("dit") + 3);
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
      editableAt(2),
    );
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [..." bien"].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
    });
    await click(app, editableAt(3));
    const inserted = typed.replace(`Il dit${NBSP}:`, `Il dit bien${NBSP}:`);
    await app.waitFor(() => onDisk(dir) === inserted, "the word before the no-break space on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), inserted, "livre.org after typing before a no-break space");

    // A tag through the heading's badges, then taken away again.
    const heading = '.preview-content [data-line-start="1"]';
    await click(app, `${heading} input.org-tag-add-input`);
    await typeAtEnd(app, "anat\uE007");
    const tagged = inserted.replace("os du crâne", "os du crâne :anat:");
    await app.waitFor(() => onDisk(dir) === tagged, "the tag on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), tagged, "livre.org after adding a tag");
    await app.waitFor(() => app.exec(`return !!document.querySelector(arguments[0])`, `${heading} .org-tag-remove`), "the tag's badge");
    await click(app, `${heading} .org-tag-remove`);
    await app.waitFor(() => onDisk(dir) === inserted, "the heading as it was", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), inserted, "livre.org after removing the tag");
  } finally {
    await app.quit();
  }
});

test("Enter then typing at once: the words land in the new paragraph", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    await click(app, editableAt(7));
    // End, Enter and the word in one go, with no pause between the keys.
    await typeAtEnd(app, "\uE007Rapide.");
    const expected = LIVRE.replace("Mallory attendait.\n", "Mallory attendait.\nRapide.\n");
    await app.waitFor(() => onDisk(dir) === expected, "the word in its own paragraph on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), expected, "livre.org after Enter and typing at once");
    assertEqual(await app.exec(`return document.querySelector(arguments[0]).textContent`, editableAt(7)), "Mallory attendait.", "the paragraph left");

    // Two paragraphs typed in one go: each Enter opens the next.
    await click(app, editableAt(8));
    await typeAtEnd(app, "\uE007Un\uE007Deux");
    const two = expected.replace("Rapide.\n", "Rapide.\nUn\nDeux\n");
    await app.waitFor(() => onDisk(dir) === two, "both paragraphs on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), two, "livre.org after two paragraphs typed at once");
  } finally {
    await app.quit();
  }
});

test("undo right after typing in the preview shows the block's own text again, with Ctrl+Z and with the button", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    const shown = (line) => app.exec(`return document.querySelector(arguments[0]).textContent`, editableAt(line));
    const original = "Il pleuvait sur la ville.";

    // Ctrl+Z at once, before the typing pause hands the edit over.
    await click(app, editableAt(1));
    await typeAtEnd(app, " qq");
    await pressKeys(app, "Ctrl+z");
    await app.waitFor(async () => (await shown(1)) === original, "the block's text after Ctrl+Z").catch(() => undefined);
    assertEqual(await shown(1), original, "the block after Ctrl+Z");
    // Leaving the block changes nothing of what it shows, nor of the file.
    await click(app, editableAt(7));
    await sleep(2500);
    assertEqual(await shown(1), original, "the block after leaving it");
    assertEqual(onDisk(dir), LIVRE, "livre.org after Ctrl+Z");

    // The undo button, right after typing.
    await click(app, editableAt(1));
    await typeAtEnd(app, " qq");
    await click(app, '.preview-history button[aria-label="Annuler (Ctrl+Z)"]');
    await app.waitFor(async () => (await shown(1)) === original, "the block's text after the undo button").catch(() => undefined);
    assertEqual(await shown(1), original, "the block after the undo button");

    // Redo shows the edit again, undo takes it back again.
    await click(app, '.preview-history button[aria-label="Rétablir (Ctrl+Maj+Z)"]');
    await app.waitFor(async () => (await shown(1)) === `${original} qq`, "the block after redo").catch(() => undefined);
    assertEqual(await shown(1), `${original} qq`, "the block after redo");
    await click(app, '.preview-history button[aria-label="Annuler (Ctrl+Z)"]');
    await app.waitFor(async () => (await shown(1)) === original, "the block after undo again").catch(() => undefined);
    assertEqual(await shown(1), original, "the block after undo again");

    // Typing there again writes what is typed now, never the text taken back.
    await click(app, editableAt(1));
    await typeAtEnd(app, "!");
    await click(app, editableAt(7));
    const expected = LIVRE.replace(original, `${original}!`);
    await app.waitFor(() => onDisk(dir) === expected, "the new edit on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), expected, "livre.org after typing again");
    assertEqual(await app.exec(`return document.querySelector(".toast.toast-error")?.textContent ?? null`), null, "no error shown");
  } finally {
    await app.quit();
  }
});

test("with the source editor shown, the caret stays in the preview at the block inserted or next to the one deleted", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    // The code column beside the preview.
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row button[aria-pressed]")`), "the options row");
    await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
    const caretIn = (line) => app.exec(`return document.activeElement?.matches(arguments[0]) ?? false`, editableAt(line));

    // Enter at the end of a paragraph: a new paragraph below, the caret in it.
    await click(app, editableAt(7));
    await typeAtEnd(app, "");
    await pressKeys(app, "\uE007");
    await app.waitFor(() => caretIn(8), "the caret in the new paragraph").catch(() => undefined);
    await sleep(500);
    assert(await caretIn(8), "the caret stays in the preview's new paragraph");
    await typeAtEnd(app, "Écrit ici.");
    await click(app, editableAt(1));
    await app.waitFor(() => onDisk(dir).includes("Mallory attendait.\nÉcrit ici.\n"), "the typing in the new paragraph on disk", 10000);

    // Backspace in an emptied paragraph: it goes, the caret to the block above.
    await click(app, editableAt(2));
    await pressKeys(app, "\uE003");
    await app.waitFor(() => caretIn(1), "the caret in the block above").catch(() => undefined);
    await sleep(500);
    assert(await caretIn(1), "the caret stays in the preview after a deletion");
  } finally {
    await app.quit();
  }
});

test("closing the window right after typing in the preview keeps the edit", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    await click(app, editableAt(7));
    await typeAtEnd(app, " Puis il partit.");
    // No pause: the block still holds the edit when the window goes.
    await app.call("DELETE", "/window", undefined, 20000);
    const status = await app.waitForExit(20000);
    assertEqual(status, { code: 0, signal: null }, "exit status");
    assertEqual(onDisk(dir), LIVRE.replace("Mallory attendait.", "Mallory attendait. Puis il partit."), "livre.org after closing");
  } finally {
    app.kill();
  }
});

test("a character's card opens from its name in the preview and its colour is written to personnages.org", async () => {
  const dir = makePreviewBook();
  const app = await App.launch();
  try {
    await app.exec(
      `localStorage.setItem("velmora-preview-options", JSON.stringify({ showComments: false, showTitleTags: true, linkCharacters: true, characterOverlay: true }))`,
    );
    await openEditablePreview(app, dir);
    await click(app, ".preview-content span.char-mention");
    await app.waitFor(() => app.exec(`return !!document.querySelector("aside.preview-char-panel article.preview-char-card")`), "the card");
    await sleep(500);
    await screenshot(app, "/tmp/velmora-preview-panel.png");
    assertEqual(
      await app.exec(`return document.querySelector(".preview-char-card input.color-swatch-input").value`),
      "#c0392b",
      "the colour shown",
    );
    // A colour chosen: the picker's change, as the desktop's colour chooser ends it.
    await app.exec(
      `const picker = document.querySelector(".preview-char-card input.color-swatch-input");
       picker.value = "#123456";
       picker.dispatchEvent(new Event("input", { bubbles: true }));
       picker.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    await app.waitFor(
      () => readFileSync(join(dir, "personnages.org"), "utf8").includes("- couleur: #123456\n"),
      "the colour in personnages.org",
      10000,
    );
    assert(readFileSync(join(dir, "personnages.org"), "utf8").includes("- objectifs: retrouver la lettre\n"), "the other fields kept");
  } finally {
    await app.quit();
  }
});

// A scene as playwrights write it: prose, then speeches in verse, a shared line indented, a line
// ending in a forced break.
const PLAY = [
  "* Acte premier",
  "** Scène 1",
  "Premier paragraphe (p01).",
  "Second paragraphe (p02).",
  "#+begin_verse",
  "Tu vis naître ma flamme, et tu la vis grandir",
  "                    Et je t'aimais encor \\\\",
  "#+end_verse",
  "Fin.",
  "",
].join("\n");

/** Real key presses, one every `ms` milliseconds, as a steady typist makes them. */
async function typeSteadily(app, text, ms) {
  const keys = [];
  for (const value of text) keys.push({ type: "keyDown", value }, { type: "keyUp", value }, { type: "pause", duration: ms });
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}

test("every key typed on a line made with Enter lands, in prose and in verse, wherever the new line's first redraw falls", async () => {
  const KEYS = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  // The paragraph "p02" and the verse line "Tu vis naître…": End, Enter, then the keys at 80 ms.
  for (const line of [3, 5]) {
    const dir = makeBook(PLAY);
    const app = await App.launch();
    try {
      await openEditablePreview(app, dir);
      await click(app, editableAt(line));
      await typeAtEnd(app, "\uE007");
      await app.waitFor(
        () => app.exec(`return document.activeElement?.matches(arguments[0]) ?? false`, editableAt(line + 1)),
        "the caret in the new line",
      );
      // Long enough for the book to take the words while they are still being typed.
      await typeSteadily(app, KEYS, 80);
      const lines = PLAY.split("\n");
      lines.splice(line + 1, 0, KEYS);
      const expected = lines.join("\n");
      await app.waitFor(() => onDisk(dir) === expected, `the ${KEYS.length} keys on disk after line ${line}`, 15000).catch(() => undefined);
      assertEqual(onDisk(dir), expected, `livre.org after typing on a new line after line ${line}`);
      assertEqual(await app.exec(`return document.querySelector(arguments[0]).textContent`, editableAt(line + 1)), KEYS, "the new line on screen");
    } finally {
      await app.quit();
    }
  }
}, { timeoutMs: 180000 });

/** Real key presses: each entry of `keys` is one key (WebDriver code points for Home, arrows). */
async function pressEach(app, keys) {
  const actions = [];
  for (const value of keys) actions.push({ type: "keyDown", value }, { type: "keyUp", value });
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

test("what the author types beside a tab, and the no-break spaces typed, are written as typed", async () => {
  const HOME = "\uE011";
  const RIGHT = "\uE014";
  const livre = ["* Chapitre", "** Scene deux (h2)\t\t:tag:", "Avant\tapres (t1).", "Il dit.", "Elle répond.", "Fin.", ""].join("\n");
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    // Right after the tab, then right before it.
    await click(app, editableAt(2));
    await pressEach(app, [HOME, ...Array(6).fill(RIGHT), "Y", HOME, ...Array(5).fill(RIGHT), "Z"]);
    // At the end of a heading's title, before the tabs that part it from its tags.
    await click(app, editableAt(1));
    await typeAtEnd(app, " X2");
    // A no-break space before "!", a narrow one before "?".
    await click(app, editableAt(3));
    await typeAtEnd(app, "\u00a0!");
    await click(app, editableAt(4));
    await typeAtEnd(app, "\u202f?");
    await click(app, editableAt(5));
    const expected = ["* Chapitre", "** Scene deux (h2) X2\t\t:tag:", "AvantZ\tYapres (t1).", "Il dit.\u00a0!", "Elle répond.\u202f?", "Fin.", ""].join("\n");
    await app.waitFor(() => onDisk(dir) === expected, "the typed characters on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), expected, "livre.org after typing beside tabs and typing no-break spaces");
  } finally {
    await app.quit();
  }
});

/** Puts the caret in the block drawn at `line` right after the first `words` of its text. */
async function caretAfter(app, line, words) {
  await app.exec(
    `const element = document.querySelector(arguments[0]);
     const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(arguments[1]);
       if (at === -1) continue;
       const range = document.createRange();
       range.setStart(node, at + arguments[1].length);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       return;
     }
     throw new Error("no " + arguments[1]);`,
    editableAt(line),
    words,
  );
}

test("Enter inside a verse line or a paragraph cuts it where the caret is, the caret at the start of the new line", async () => {
  const dir = makeBook(PLAY);
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    await click(app, editableAt(5));
    await caretAfter(app, 5, "Tu vis naître ma flamme");
    await pressEach(app, ["\uE007", "X"]);
    const verse = PLAY.replace("Tu vis naître ma flamme, et tu la vis grandir", "Tu vis naître ma flamme\nX, et tu la vis grandir");
    await app.waitFor(() => onDisk(dir) === verse, "the verse line cut in two on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), verse, "livre.org after Enter inside a verse line");

    await click(app, editableAt(3));
    await caretAfter(app, 3, "Second");
    await pressEach(app, ["\uE007", "Y", " "]);
    await click(app, editableAt(2));
    const prose = verse.replace("Second paragraphe (p02).", "Second\nY paragraphe (p02).");
    await app.waitFor(() => onDisk(dir) === prose, "the paragraph cut in two on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), prose, "livre.org after Enter inside a paragraph");

    // Words selected when Enter comes go, and the line is cut where they were.
    await click(app, editableAt(2));
    await app.exec(
      `const text = document.querySelector(arguments[0]).firstChild;
       const range = document.createRange();
       range.setStart(text, text.data.indexOf(" paragraphe"));
       range.setEnd(text, text.data.indexOf(" (p01)"));
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
      editableAt(2),
    );
    await pressEach(app, ["\uE007"]);
    await app.waitFor(() => app.exec(`return document.activeElement?.matches(arguments[0]) ?? false`, editableAt(3)), "the caret in the line cut off");
    const selected = prose.replace("Premier paragraphe (p01).", "Premier\n(p01).");
    await app.waitFor(() => onDisk(dir) === selected, "the selection gone and the line cut on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), selected, "livre.org after Enter over a selection");
  } finally {
    await app.quit();
  }
});

test("a verse block shows its lines as written: an indented line indented on screen, a forced break as the line's end", async () => {
  const dir = makeBook(PLAY);
  const app = await App.launch();
  try {
    await openEditablePreview(app, dir);
    // Where the first letter of each verse line stands on screen.
    const firstLetterLeft = (line) =>
      app.exec(
        `const element = document.querySelector(arguments[0]);
         const node = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode();
         const at = node.data.search(/\\S/);
         const range = document.createRange();
         range.setStart(node, at);
         range.setEnd(node, at + 1);
         return range.getBoundingClientRect().left;`,
        editableAt(line),
      );
    const flush = await firstLetterLeft(5);
    const indented = await firstLetterLeft(6);
    await screenshot(app, "/tmp/velmora-preview-verse.png");
    assert(indented - flush > 60, `the shared line is indented on screen (${flush} then ${indented})`);
    assertEqual(
      await app.exec(`return document.querySelector(arguments[0]).textContent.trim()`, editableAt(6)),
      "Et je t'aimais encor",
      "the indented line's text on screen, without the forced break's backslashes",
    );
    // Words typed at its end go before the forced break; its blanks stay.
    await click(app, editableAt(6));
    await typeAtEnd(app, " X");
    await click(app, editableAt(8));
    const typed = PLAY.replace("Et je t'aimais encor \\\\", "Et je t'aimais encor X \\\\");
    await app.waitFor(() => onDisk(dir) === typed, "the words typed before the forced break on disk", 10000).catch(() => undefined);
    assertEqual(onDisk(dir), typed, "livre.org after typing at the end of the indented line");
  } finally {
    await app.quit();
  }
});
