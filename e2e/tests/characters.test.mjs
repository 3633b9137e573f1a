// The characters view in the real window: adding a character as the author does, and finding
// it in personnages.org.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, pointerClick as click, screenshot, sleep } from "../harness/books.mjs";

const LIVRE = "* Livre\n** Un\nMallory arrive sous la pluie.\nBastien l'attend.\n** Deux\nMal repart seule.\n";
const PERSONNAGES =
  "* Personnages\n** Mallory\n- nom: Mallory Vance\n- personnalité: obstinée\n- alias: Mal\n- couleur: #c0392b\n** Bastien\n- nom: Bastien\n";

test("a character added in the characters view is written to personnages.org", async () => {
  const dir = makeBook(LIVRE, { "personnages.org": PERSONNAGES });
  const app = await App.launch();
  try {
    await openBook(app, dir);

    await click(app, 'button[data-view="characters"]');
    await app.waitFor(() => app.exec(`return !!document.querySelector(".characters-view .character-detail")`), "the characters view");

    // A mention chosen: the excerpt of the book beside the sheet.
    await click(app, ".mentions .mention-link");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".mention-preview-panel .mention-highlight")`), "the excerpt");

    const field = await findElement(app, '.character-add-form input[placeholder="Nouveau personnage…"]');
    await click(app, '.character-add-form input[placeholder="Nouveau personnage…"]');
    await app.call("POST", `/element/${field}/value`, { text: "Chloé" });
    await click(app, ".character-add-form button");
    await app.waitFor(
      () => readFileSync(join(dir, "personnages.org"), "utf8").includes("\n** Chloé\n- nom: \n"),
      "the new character in personnages.org",
      10000,
    );
    const text = readFileSync(join(dir, "personnages.org"), "utf8");
    assert(text.startsWith(PERSONNAGES), "the characters already there are kept as they were");
    await app.waitFor(() => app.exec(`return document.querySelector(".character-detail h3")?.textContent === "Chloé"`), "the new character selected");

    // Back on the first character for the picture of the view.
    await click(app, ".character-list .char-btn");
    await click(app, ".mentions .mention-link");
    await sleep(600);
    await screenshot(app, "/tmp/velmora-characters-view.png");
  } finally {
    await app.quit();
  }
});
