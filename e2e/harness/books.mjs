// What the end-to-end tests of the book's views share: a book folder made on disk, opened from
// the start screen as the author does it, real key presses, and screenshots to look at.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { findElement, tempFolder } from "./webdriver.mjs";

export const BOOK_FILES = {
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n** Mallory\n- alias: Mal\n",
  "notes_intention.org": "Notes.\n",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};

// A book folder "roman" holding `livre` as livre.org and the other files (`extra` overrides).
export function makeBook(livre, extra = {}) {
  const dir = join(tempFolder("velmora-e2e-book-"), "roman");
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries({ ...BOOK_FILES, ...extra, "livre.org": livre })) {
    mkdirSync(join(dir, name, ".."), { recursive: true });
    writeFileSync(join(dir, name), text);
  }
  return dir;
}

// Types a book's folder on the start screen and asks to open it; what shows that it is open
// is the caller's to wait for (a large book takes longer than the usual wait).
export async function submitBookFolder(app, dir) {
  await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener .path-field input")`), "the start screen");
  const input = await findElement(app, ".book-opener .path-field input");
  await app.call("POST", `/element/${input}/value`, { text: dir });
  await app.exec(
    `const section = document.querySelector(".book-opener input").closest("section");
     section.querySelector("button.btn.primary").click();`,
  );
}

// Opens a book from the start screen: its folder typed in, then "open"; waits for the editor.
export async function openBook(app, dir) {
  await submitBookFolder(app, dir);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]")`), "the editor view");
}

// Clicks a sidebar view button with a real pointer click.
export async function showView(app, viewId) {
  const button = await findElement(app, `.sidebar [data-view="${viewId}"]`);
  await app.call("POST", `/element/${button}/click`, {});
}

// A WebDriver click on the first element matching the selector.
export async function clickElement(app, selector) {
  const element = await findElement(app, selector);
  await app.call("POST", `/element/${element}/click`, {});
}

// A real pointer click: moved to the element's middle (its first line's, for a long block),
// pressed and released there, as a hand does it.
export async function pointerClick(app, selector) {
  await findElement(app, selector);
  const box = await app.exec(
    `const element = document.querySelector(arguments[0]);
     element.scrollIntoView({ block: "nearest" });
     const r = element.getBoundingClientRect();
     return { x: r.left + Math.min(r.width / 2, 40), y: r.top + Math.min(r.height / 2, 10) };`,
    selector,
  );
  await pointerClickAt(app, { x: Math.round(box.x), y: Math.round(box.y) });
}

// A real pointer click at a point of the window's viewport: moved there, pressed and released.
export async function pointerClickAt(app, { x, y }) {
  await app.call("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: "viewport", x, y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
      },
    ],
  });
  await app.call("DELETE", "/actions");
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const MODIFIER_KEYS = { ctrl: "\uE009", shift: "\uE008", alt: "\uE00A", meta: "\uE03D" };

// Presses one combination as a person does: modifiers down, the key down and up, modifiers up.
// `combo` is like "Alt+t" or "Ctrl+Shift+f"; special keys are WebDriver code points ("\uE00C" Escape).
export async function pressKeys(app, combo) {
  const parts = combo.split("+");
  const key = parts.pop();
  const modifiers = parts.map((part) => MODIFIER_KEYS[part.toLowerCase()]);
  const actions = [
    ...modifiers.map((value) => ({ type: "keyDown", value })),
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    ...modifiers.reverse().map((value) => ({ type: "keyUp", value })),
  ];
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.call("DELETE", "/actions");
}

// Saves a PNG of the window, one frame after the last change, for a person to look at.
export async function screenshot(app, path) {
  await app.exec(`return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))`);
  const png = await app.call("GET", "/screenshot");
  writeFileSync(path, Buffer.from(png, "base64"));
  return path;
}
