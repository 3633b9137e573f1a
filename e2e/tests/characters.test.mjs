// The characters view in the real window: adding a character as the author does, and finding
// it in personnages.org.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, pointerClick as click, screenshot, sleep } from "../harness/books.mjs";
import { encodePng } from "../harness/pixels.mjs";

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

// The sheet of a character whose list also holds notes under one repeated key and links: saving
// a typed goal changes the goal's line only, in a file with CRLF line ends.
test("saving a character sheet changes only the line of the field typed in", async () => {
  const lines = [
    "* Personnages",
    "** Mallory",
    "- nom: Mallory",
    "- objectifs: ",
    "- Note: aime le thé",
    "- Note: déteste la pluie",
    "- [[https://fr.wikipedia.org/wiki/Lyon][Lyon]]",
    "- [[https://fr.wikipedia.org/wiki/Paris][Paris]]",
    "** Bastien",
    "- nom: Bastien",
    "",
  ];
  const dir = makeBook(LIVRE, { "personnages.org": lines.join("\r\n") });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await click(app, 'button[data-view="characters"]');
    await app.waitFor(() => app.exec(`return document.querySelector(".character-detail h3")?.textContent === "Mallory"`), "Mallory's sheet");

    // The third plain field is "objectifs".
    const goal = '.field-grid label:nth-child(3) input';
    assert((await app.exec(`return document.querySelector(arguments[0]).previousElementSibling.textContent`, goal)) === "objectifs", "the goal field");
    await click(app, goal);
    await app.call("POST", `/element/${await findElement(app, goal)}/value`, { text: "retrouver Bastien" });
    await click(app, ".character-detail-actions .btn.primary");

    const expected = lines.map((line) => (line === "- objectifs: " ? "- objectifs: retrouver Bastien" : line)).join("\r\n");
    const path = join(dir, "personnages.org");
    await app.waitFor(() => readFileSync(path, "utf8") === expected, "only the goal's line changed in personnages.org", 10000);
    await screenshot(app, "/tmp/velmora-characters-sheet-saved.png");
  } finally {
    await app.quit();
  }
});

test("a mention's excerpt shows the book's pictures, and each character without a portrait is a dot of its colour", async () => {
  const livre = "* Livre\n** Un\n[[images/carte.png]]\nMallory arrive sous la pluie.\nBastien l'attend.\n";
  const dir = makeBook(livre, { "personnages.org": PERSONNAGES });
  mkdirSync(join(dir, "images"), { recursive: true });
  writeFileSync(join(dir, "images", "carte.png"), encodePng(40, 30, [30, 120, 200]));
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await click(app, 'button[data-view="characters"]');
    await app.waitFor(() => app.exec(`return !!document.querySelector(".characters-view .character-detail")`), "the characters view");
    await click(app, ".mentions .mention-link");
    await app.waitFor(
      () => app.exec(`const image = document.querySelector(".mention-preview-panel figure img"); return !!image && image.complete && image.naturalWidth > 0`),
      "the picture in the excerpt",
      15000,
    );

    const dots = await app.exec(
      `return [...document.querySelectorAll(".character-list .char-btn")].map((button) => [button.textContent, getComputedStyle(button.querySelector(".char-thumb")).backgroundColor])`,
    );
    const [mallory, bastien] = dots;
    assert(mallory[1] === "rgb(192, 57, 43)", `Mallory's dot in her colour: ${JSON.stringify(dots)}`);
    assert(/^rgb\(/.test(bastien[1]) && bastien[1] !== "rgba(0, 0, 0, 0)", `Bastien's dot in the colour made from his name: ${JSON.stringify(dots)}`);
    await sleep(300);
    await screenshot(app, "/tmp/velmora-characters-excerpt.png");
  } finally {
    await app.quit();
  }
});
