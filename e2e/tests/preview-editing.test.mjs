// Editing inside the live preview in the real window: what the author types reaches exactly
// its line on disk, a block only visited is never rewritten, and closing the window right after
// an edit loses nothing.
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";

const BOOK_FILES = {
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n** Mallory\n- alias: Mal\n- couleur: #c0392b\n- objectifs: retrouver la lettre\n",
  "notes_intention.org": "Notes.\n",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};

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

function makeBook(livre = LIVRE) {
  const dir = join(tempFolder("velmora-e2e-preview-"), "roman");
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries({ ...BOOK_FILES, "livre.org": livre })) writeFileSync(join(dir, name), text);
  return dir;
}

async function openBook(app, dir) {
  await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener input")`), "the start screen");
  const input = await findElement(app, ".book-opener .path-field input");
  await app.call("POST", `/element/${input}/value`, { text: dir });
  await app.exec(
    `const section = document.querySelector(".book-opener input").closest("section");
     section.querySelector("button.btn.primary").click();`,
  );
  await app.waitFor(() => app.exec(`return !!document.querySelector('.preview-content [contenteditable="true"]')`), "the editable preview");
}

/** The editable element of the block drawn for a line. */
const editableAt = (line) =>
  `.preview-content [data-line-start="${line}"][contenteditable="true"], .preview-content [data-line-start="${line}"] [contenteditable="true"]`;

/** A real pointer click in the middle of an element. */
async function click(app, selector) {
  await findElement(app, selector);
  // The element's middle (its first line's, for a long block), in the window's coordinates.
  const box = await app.exec(
    `const element = document.querySelector(arguments[0]);
     element.scrollIntoView({ block: "nearest" });
     const r = element.getBoundingClientRect();
     return { x: r.left + Math.min(r.width / 2, 40), y: r.top + Math.min(r.height / 2, 10) };`,
    selector,
  );
  await app.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: Math.round(box.x), y: Math.round(box.y) },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await app.call("DELETE", "/actions");
}

/** Real key presses: End, then the text. */
async function typeAtEnd(app, text) {
  const keys = [{ type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }];
  for (const character of text) keys.push({ type: "keyDown", value: character }, { type: "keyUp", value: character });
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}

const onDisk = (dir) => readFileSync(join(dir, "livre.org"), "utf8");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test("a paragraph edited in the preview changes exactly its line on disk; visiting nested items changes nothing", async () => {
  const dir = makeBook();
  const app = await App.launch();
  try {
    await openBook(app, dir);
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
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" }] }],
    });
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
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE015" }, { type: "keyUp", value: "\uE015" }] }],
    });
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

test("closing the window right after typing in the preview keeps the edit", async () => {
  const dir = makeBook();
  const app = await App.launch();
  try {
    await openBook(app, dir);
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
  const dir = makeBook();
  const app = await App.launch();
  try {
    await app.exec(
      `localStorage.setItem("velmora-preview-options", JSON.stringify({ showComments: false, showTitleTags: true, linkCharacters: true, characterOverlay: true }))`,
    );
    await openBook(app, dir);
    await click(app, ".preview-content span.char-mention");
    await app.waitFor(() => app.exec(`return !!document.querySelector("aside.preview-char-panel article.preview-char-card")`), "the card");
    await sleep(500);
    const screenshot = await app.call("GET", "/screenshot");
    writeFileSync("/tmp/velmora-preview-panel.png", Buffer.from(screenshot, "base64"));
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
