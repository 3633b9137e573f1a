import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, sharedApp, assertEqual } from "../harness/runner.mjs";
import { tempFolder } from "../harness/webdriver.mjs";
import { answerWindow as typeInto } from "../harness/nativeWindows.mjs";

// Starts a plugin call in the page without waiting for it; `settled` reads its outcome.
async function start(app, name, args) {
  const id = `call${Math.random().toString(36).slice(2)}`;
  await app.exec(
    `window[arguments[0]] = { done: false };
     window.velmora.invoke(arguments[1], arguments[2]).then(
       (value) => { window[arguments[0]] = { done: true, value }; },
       (error) => { window[arguments[0]] = { done: true, error }; });`,
    id,
    name,
    args,
  );
  return () => app.waitFor(() => app.exec(`const s = window[arguments[0]]; return s.done && s;`, id), `${name} to answer`);
}

test("message and confirmation dialogs answer on the author's response", async () => {
  const app = await sharedApp();
  let settled = await start(app, "plugin:dialog|message", { title: "Message de test", message: "Sauvegarde faite", kind: "info" });
  typeInto("Message de test", ["key", "Return"]);
  assertEqual(await settled(), { done: true, value: null }, "message");

  settled = await start(app, "plugin:dialog|ask", { title: "Question oui", message: "Supprimer ?" });
  typeInto("Question oui", ["key", "alt+y"]);
  assertEqual(await settled(), { done: true, value: true }, "confirmed");

  settled = await start(app, "plugin:dialog|ask", { title: "Question non", message: "Supprimer ?", kind: "error" });
  typeInto("Question non", ["key", "Escape"]);
  assertEqual(await settled(), { done: true, value: false }, "dismissed");

  // Buttons named by the page: their first letters answer, and Enter alone declines.
  const labelled = { message: "Supprimer ?", kind: "warning", okLabel: "OK", cancelLabel: "Annuler" };
  settled = await start(app, "plugin:dialog|ask", { ...labelled, title: "Question libellée entrée" });
  typeInto("Question libellée entrée", ["key", "Return"]);
  assertEqual(await settled(), { done: true, value: false }, "Enter on a labelled question");
  settled = await start(app, "plugin:dialog|ask", { ...labelled, title: "Question libellée oui" });
  typeInto("Question libellée oui", ["key", "alt+o"]);
  assertEqual(await settled(), { done: true, value: true }, "its OK button");
});

test("file choosers answer with the chosen path, or null when cancelled", async () => {
  const app = await sharedApp();
  const dir = tempFolder();
  const existing = join(dir, "livre.org");
  writeFileSync(existing, "* Titre\n");

  let settled = await start(app, "plugin:dialog|open", {
    title: "Ouvrir un livre",
    defaultPath: dir,
    filters: [{ name: "Org", extensions: ["org"] }],
  });
  typeInto("Ouvrir un livre", ["key", "ctrl+l"], ["type", existing], ["key", "Return"]);
  assertEqual(await settled(), { done: true, value: existing }, "open");

  settled = await start(app, "plugin:dialog|open", { title: "Choisir un dossier", directory: true, multiple: true });
  typeInto("Choisir un dossier", ["key", "Escape"]);
  assertEqual(await settled(), { done: true, value: null }, "cancelled");

  const target = join(dir, "export.epub");
  settled = await start(app, "plugin:dialog|save", { title: "Enregistrer sous", defaultPath: join(dir, "brouillon.epub") });
  typeInto("Enregistrer sous", ["key", "ctrl+a"], ["type", target], ["key", "Return"]);
  assertEqual(await settled(), { done: true, value: target }, "save");
  assertEqual(existsSync(target), false, "choosing a file to save writes nothing");

  const refused = await app.invoke("plugin:dialog|open", { multiple: "yes" });
  assertEqual(refused.type, "string", "a mistyped option is refused");
});
