// The frame around the book in the real window: the sidebar, real key presses for the
// shortcuts, a rebinding kept across a restart, and a change of book that writes first.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, makeHome } from "../harness/webdriver.mjs";
import { makeBook, openBook, pressKeys, screenshot, showView } from "../harness/books.mjs";

const LIVRE = "#+title: Roman\n* Premier chapitre\nIl pleuvait.\n* Second chapitre\nFin.\n";

const currentView = (app) => app.exec(`return document.querySelector(".sidebar .nav-btn.active[data-view]")?.dataset.view ?? null`);

test("real key presses switch views and toggle full-screen writing; the sidebar switches views", async () => {
  const dir = makeBook(LIVRE);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await pressKeys(app, "Alt+p");
    await app.waitFor(async () => (await currentView(app)) === "characters", "the characters view from Alt+p");
    await pressKeys(app, "Alt+e");
    await app.waitFor(async () => (await currentView(app)) === "editor", "the editor view from Alt+e");

    await pressKeys(app, "Alt+f");
    await app.waitFor(() => app.exec(`return document.body.classList.contains("writing-fullscreen")`), "full-screen writing");
    await pressKeys(app, "Alt+f");
    await app.waitFor(() => app.exec(`return !document.body.classList.contains("writing-fullscreen")`), "full-screen writing left");

    await showView(app, "settings");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".settings-view .thesaurus-found")`), "the settings view with its thesauri");
    await screenshot(app, "/tmp/velmora-settings.png");
    const listed = await app.exec(`return document.querySelector(".thesaurus-found").textContent`);
    assert(listed.includes("Français"), `the French thesaurus of the machine is listed: ${listed}`);

    // The shortcut dialog from the help shortcut, as typed on a layout where "?" needs Shift.
    await pressKeys(app, "Alt+Shift+?");
    await findElement(app, ".shortcuts-dialog");
    await screenshot(app, "/tmp/velmora-shortcuts.png");
  } finally {
    await app.quit();
  }
});

test("a shortcut rebound in the dialog works after a restart", async () => {
  const home = makeHome();
  const dir = makeBook(LIVRE);
  let app = await App.launch({ home });
  try {
    await openBook(app, dir);
    const shortcuts = await findElement(app, ".sidebar-shortcuts-btn");
    await app.call("POST", `/element/${shortcuts}/click`, {});
    const bind = await findElement(app, '.shortcut-bind-btn[data-action="viewCharacters"]');
    await app.call("POST", `/element/${bind}/click`, {});
    await pressKeys(app, "Alt+j");
    await app.waitFor(async () => (await app.exec(`return document.querySelector('.shortcut-bind-btn[data-action="viewCharacters"]').textContent`)) === "Alt + j", "the recorded combination");
    const save = await app.exec(`return [...document.querySelectorAll(".shortcuts-dialog-footer button")].findIndex((b) => b.textContent === "Enregistrer")`);
    const saveButton = await findElement(app, `.shortcuts-dialog-footer button:nth-child(${save + 1})`);
    await app.call("POST", `/element/${saveButton}/click`, {});
    await app.waitFor(() => app.exec(`return !document.querySelector(".shortcuts-dialog")`), "the dialog closed");
  } finally {
    await app.quit();
  }

  app = await App.launch({ home });
  try {
    await openBook(app, dir);
    await pressKeys(app, "Alt+p");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assertEqual(await currentView(app), "editor", "the view after the old combination");
    await pressKeys(app, "Alt+j");
    await app.waitFor(async () => (await currentView(app)) === "characters", "the characters view from the new combination");
  } finally {
    await app.quit();
  }
});

test("changing book right after typing writes the text first and shows the start screen", async () => {
  const dir = makeBook(LIVRE);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row button[aria-pressed]")`), "the options row");
    await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
    const line = await findElement(app, ".org-editor .cm-line:nth-child(2)");
    await app.call("POST", `/element/${line}/click`, {});
    await pressKeys(app, "\uE010");
    const content = await findElement(app, ".org-editor .cm-content");
    await app.call("POST", `/element/${content}/value`, { text: " Encore." });
    const change = await findElement(app, ".sidebar-change-book");
    await app.call("POST", `/element/${change}/click`, {});
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener")`), "the start screen");
    assertEqual(readFileSync(join(dir, "livre.org"), "utf8"), LIVRE.replace("Il pleuvait.", "Il pleuvait. Encore."), "livre.org once the start screen shows");
  } finally {
    await app.quit();
  }
});

test("the shortcut dialog opened in full-screen writing is shown above it, and Escape closes only the dialog", async () => {
  const dir = makeBook(LIVRE);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await pressKeys(app, "Alt+f");
    await app.waitFor(() => app.exec(`return document.body.classList.contains("writing-fullscreen")`), "full-screen writing");
    await pressKeys(app, "Alt+Shift+?");
    await findElement(app, ".shortcuts-dialog");
    const box = await app.exec(
      `const r = document.querySelector(".shortcuts-dialog").getBoundingClientRect();
       const top = document.elementFromPoint(r.left + r.width / 2, r.top + 20);
       return { width: r.width, height: r.height, onTop: !!top?.closest(".shortcuts-dialog") };`,
    );
    await screenshot(app, "/tmp/velmora-shortcuts-fullscreen.png");
    assert(box.width > 200 && box.height > 200, `the dialog has a size: ${JSON.stringify(box)}`);
    assert(box.onTop, "the dialog is drawn above the full-screen editor");

    await pressKeys(app, "\uE00C");
    await app.waitFor(() => app.exec(`return !document.querySelector(".shortcuts-dialog")`), "the dialog closed");
    assertEqual(await app.exec(`return document.body.classList.contains("writing-fullscreen")`), true, "full-screen writing after Escape in the dialog");
    await pressKeys(app, "\uE00C");
    await app.waitFor(() => app.exec(`return !document.body.classList.contains("writing-fullscreen")`), "full-screen writing left by the next Escape");
  } finally {
    await app.quit();
  }
});
