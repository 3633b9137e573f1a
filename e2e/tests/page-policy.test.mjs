// The page's content security policy in the real window: markup that a fault would let
// through runs no script, and every view of an open book works under the policy (no view
// needs anything it forbids).
import { mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, showView } from "../harness/books.mjs";

const recordViolations = (app) =>
  app.exec(
    `window.__violations = [];
     document.addEventListener("securitypolicyviolation", (e) =>
       window.__violations.push(e.effectiveDirective + " " + (e.blockedURI || "inline")));`,
  );
const violations = (app) => app.exec(`return window.__violations`);

test("an injected inline script does not run, and every view works under the page's policy", async () => {
  const dir = makeBook("#+TITLE: Roman\n* Chapitre :titre:\nMallory arrive. *Fort* et /penché/.\n\n[[images/photo.png]]\n", {
    "personnages.org": "* Personnages\n** Mallory\n- alias: Mal\n- couleur: #aa3355\n- image: images/photo.png\n",
    "references.bib": "@book{dupont2020, author = {Jean Dupont}, title = {Le Livre}, year = {2020}}\n",
  });
  mkdirSync(join(dir, "images"), { recursive: true });
  execFileSync("convert", ["-size", "320x200", "xc:teal", join(dir, "images", "photo.png")]);

  const app = await App.launch();
  try {
    const served = await app.exec(`return fetch("/index.html").then((r) => r.headers.get("Content-Security-Policy"))`);
    assert(/(^|; )script-src 'self'(;|$)/.test(served ?? ""), `the page's policy: ${served}`);
    await recordViolations(app);
    await openBook(app, dir);

    const views = await app.exec(`return [...document.querySelectorAll(".sidebar [data-view]")].map((b) => b.getAttribute("data-view"))`);
    assert(views.length >= 10, `the sidebar's views: ${views}`);
    for (const view of [...views, "editor"]) {
      await showView(app, view);
      await app.waitFor(
        () => app.exec(`return document.querySelector(".sidebar [data-view=" + JSON.stringify(arguments[0]) + "]").classList.contains("active")`, view),
        `the ${view} view`,
      );
      // Time for the view to draw and load what it draws from.
      await new Promise((resolve) => setTimeout(resolve, 700));
      assertEqual(await app.exec(`return document.querySelector(".error-panel")?.textContent ?? null`), null, `an error in the ${view} view`);
    }
    // The editor's own styles and pictures are there: the portrait and the mention's colour.
    await app.waitFor(
      () => app.exec(`const i = document.querySelector(".preview-content figure img"); return !!i && i.complete && i.naturalWidth === 320`),
      "the preview's picture",
    );
    // The source editor's styles are made by its script at run time, not read from a sheet.
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row button[aria-pressed]")`), "the options row");
    await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
    assertEqual(await app.exec(`return getComputedStyle(document.querySelector(".org-editor .cm-editor")).display`), "flex", "the source editor's own style");
    const mention = await app.exec(`return getComputedStyle(document.querySelector(".char-mention")).textDecorationColor`);
    assertEqual(mention, "rgb(170, 51, 85)", "the mention's colour, set by a style attribute");
    assertEqual(await violations(app), [], "what the policy refused while every view was shown");
    await screenshot(app, "/tmp/velmora-page-policy-editor.png");

    // Markup that a fault lets through: an inline script, an event handler, a javascript: link.
    await app.exec(
      `const box = document.createElement("div");
       box.innerHTML = '<img src="velmora-file://localhost/nowhere.png" onerror="window.__ranHandler = true">' +
         '<a id="injected-link" href="javascript:window.__ranLink = true">x</a>';
       document.body.append(box);
       const script = document.createElement("script");
       script.textContent = "window.__ranScript = true";
       document.body.append(script);
       document.getElementById("injected-link").click();`,
    );
    await app.waitFor(async () => (await violations(app)).length >= 3, "the refusals of the injected scripts");
    const ran = await app.exec(`return [window.__ranScript, window.__ranHandler, window.__ranLink].map((v) => v === true)`);
    assertEqual(ran, [false, false, false], "injected scripts that ran (script, handler, link)");
    assert((await violations(app)).every((v) => v.startsWith("script-src")), `the refusals: ${await violations(app)}`);
    assertEqual(await app.exec(`try { return eval("1 + 1"); } catch (error) { return error.name; }`), "EvalError", "eval in the page");
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });
