// Book translations in the real window, against a scripted docker and a local translation
// server: the server started from the panel, a chapter translated in batches, a unit validated,
// the translation edited in the editor and saved, and an undo that stays in its own language.
import { chmodSync, copyFileSync, existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, pressKeys, screenshot, showView } from "../harness/books.mjs";
import { startLibreTranslate } from "../fixtures/libretranslate.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const LIVRE = [
  "#+TITLE: Roman",
  "#+LANGUAGE: fr",
  "",
  "* Partie un",
  "** Chapitre un",
  "Il pleuvait sur la ville.",
  "",
  "Le vent soufflait.",
  "** Chapitre deux",
  "Elle attendait.",
  "* Partie deux",
  "** Chapitre trois",
  "Fin.",
  "",
].join("\n");

// The back-end tests' docker stand-in, in a folder of its own: its state lives beside it.
function scriptedDocker() {
  const dir = tempFolder("velmora-e2e-docker-");
  copyFileSync(join(here, "../../tests/lang/fake_docker/docker"), join(dir, "docker"));
  chmodSync(join(dir, "docker"), 0o755);
  return dir;
}


// Picks an option of a select as a person does: the list opened, the option clicked.
async function choose(app, selectSelector, value) {
  await click(app, selectSelector);
  await click(app, `${selectSelector} option[value="${value}"]`);
}

function unitsOnDisk(path) {
  const units = [];
  let current = null;
  for (const line of readFileSync(path, "utf8").split("\n")) {
    const source = /^:TRAD_SOURCE: (.*)$/.exec(line);
    const status = /^:TRAD_STATUS: (.*)$/.exec(line);
    if (source) units.push((current = { key: source[1] }));
    if (status && current) current.status = status[1];
  }
  return units.map((unit) => `${unit.key}=${unit.status}`);
}

test("start the server from the panel, translate a chapter in batches, edit the translation in the editor", async () => {
  const dir = makeBook(LIVRE);
  const docker = scriptedDocker();
  const lt = await startLibreTranslate({ isUp: () => existsSync(join(docker, "state")) && readFileSync(join(docker, "state"), "utf8").trim() === "running" });
  const app = await App.launch({ env: { PATH: `${docker}:${process.env.PATH}` } });
  const translation = join(dir, "i18n", "livre.en.org");
  try {
    await app.exec(`localStorage.setItem("velmora-gui:lang", "en"); localStorage.setItem("velmora-gui:libretranslate", arguments[0])`, JSON.stringify({ url: lt.url, apiKey: "" }));
    await openBook(app, dir);
    await showView(app, "translations");
    await findElement(app, ".translations-view .trad-new-select");

    await choose(app, ".trad-new-select", "en");
    await click(app, ".trad-create");
    await app.waitFor(() => existsSync(translation), "the new translation file");
    assertEqual(readFileSync(translation, "utf8"), "#+TRAD_LANG: en\n#+TRAD_SOURCE_LANG: fr\n", "a new translation");

    // The server is down until the panel starts its container.
    await click(app, ".trad-lt-panel summary");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".trad-lt-start:not([disabled])")`), "the start button");
    await click(app, ".trad-lt-start");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".trad-lt-dot.ok")`), "the server online", 30000);
    const calls = readFileSync(join(docker, "calls.log"), "utf8");
    assert(calls.includes(`run\t-d\t--name\tvelmora-libretranslate\t-p\t127.0.0.1:${lt.port}:5000\t`), `docker run on the server's port: ${calls}`);

    // The first part and its chapters, one unit after another.
    await click(app, '.trad-unit-row[data-key="path:Partie un"] .trad-unit-title');
    await choose(app, ".trad-scope-select", "subtree");
    await click(app, ".trad-run-batch");
    await app.waitFor(() => unitsOnDisk(translation).length === 3, "three units written", 30000);
    await app.waitFor(() => app.exec(`return !document.querySelector(".trad-batch-bar progress")`), "the end of the batch");
    assertEqual(
      unitsOnDisk(translation),
      ["path:Partie un=draft", "path:Partie un/Chapitre un=draft", "path:Partie un/Chapitre deux=draft"],
      "statuses after the batch",
    );
    assertEqual(lt.requests.length, 3, "one request per unit");
    assertEqual(lt.requests[1].q, ["Il pleuvait sur la ville.", "Le vent soufflait.", "Chapitre un"], "the second unit's texts");
    assert(readFileSync(translation, "utf8").includes("** [en] Chapitre un\n"), "the translated heading");

    await click(app, '.trad-unit-row[data-key="path:Partie un/Chapitre un"] .trad-unit-title');
    await app.waitFor(() => app.exec(`return document.querySelector(".trad-target").value.includes("[en] Il pleuvait")`), "the unit in the editor");
    await click(app, ".trad-validate");
    await app.waitFor(() => unitsOnDisk(translation)[1] === "path:Partie un/Chapitre un=validated", "the unit validated on disk");
    await screenshot(app, "/tmp/velmora-translations.png");
    await click(app, ".trad-tabs button:nth-child(2)");
    await findElement(app, ".trad-table");
    await screenshot(app, "/tmp/velmora-translations-table.png");

    // The translation in the editor, by hand.
    await showView(app, "editor");
    await choose(app, ".livre-lang-switch select", "en");
    await app.waitFor(() => app.exec(`return window.__velmoraBook.editLang === "en"`), "the translation in the editor", 40000);
    await click(app, ".editor-top-bar .icon-btn");
    await click(app, ".editor-options-row button[aria-pressed]");
    await findElement(app, ".org-editor .cm-content");
    const lineOf = (text) =>
      app.exec(`return [...document.querySelectorAll(".org-editor .cm-line")].findIndex((line) => line.textContent.includes(arguments[0])) + 1`, text);
    await app.waitFor(async () => (await lineOf("[en] Il pleuvait")) > 0, "the translated line in the source editor");
    await click(app, `.org-editor .cm-line:nth-child(${await lineOf("[en] Il pleuvait")})`);
    await pressKeys(app, "\uE010");
    const content = await findElement(app, ".org-editor .cm-content");
    await app.call("POST", `/element/${content}/value`, { text: " Corrigé à la main." });
    await app.waitFor(() => readFileSync(translation, "utf8").includes("[en] Il pleuvait sur la ville. Corrigé à la main."), "the edit on disk", 10000);
    assert(unitsOnDisk(translation)[1] === "path:Partie un/Chapitre un=validated", "the statuses kept by the edit");
    await screenshot(app, "/tmp/velmora-translation-in-editor.png");
    const translated = readFileSync(translation, "utf8");

    // Back to the original: an undo there has nothing of the translation to take back.
    await choose(app, ".livre-lang-switch select", "");
    await app.waitFor(() => app.exec(`return window.__velmoraBook.editLang === null`), "the original in the editor", 40000);
    await app.waitFor(async () => (await lineOf("Il pleuvait sur la ville.")) > 0, "the original in the source editor");
    await click(app, `.org-editor .cm-line:nth-child(${await lineOf("Il pleuvait sur la ville.")})`);
    await pressKeys(app, "Ctrl+z");
    await pressKeys(app, "Ctrl+z");
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assertEqual(readFileSync(join(dir, "livre.org"), "utf8"), LIVRE, "livre.org after the undo");
    assertEqual(readFileSync(translation, "utf8"), translated, "the translation after the undo");
  } finally {
    await app.quit();
    await lt.close();
  }
}, { timeoutMs: 150000 });
