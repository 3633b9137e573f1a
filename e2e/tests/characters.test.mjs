// The characters view in the real window: adding a character as the author does, and finding
// it in personnages.org.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App, findElement, tempFolder } from "../harness/webdriver.mjs";

const FILES = {
  "livre.org": "* Livre\n** Un\nMallory arrive sous la pluie.\nBastien l'attend.\n** Deux\nMal repart seule.\n",
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n** Mallory\n- nom: Mallory Vance\n- personnalité: obstinée\n- alias: Mal\n- couleur: #c0392b\n** Bastien\n- nom: Bastien\n",
  "notes_intention.org": "Notes.\n",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};

function makeBook() {
  const dir = join(tempFolder("velmora-e2e-characters-"), "roman");
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries(FILES)) writeFileSync(join(dir, name), text);
  return dir;
}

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

test("a character added in the characters view is written to personnages.org", async () => {
  const dir = makeBook();
  const app = await App.launch();
  try {
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener input")`), "the start screen");
    const input = await findElement(app, ".book-opener .path-field input");
    await app.call("POST", `/element/${input}/value`, { text: dir });
    await app.exec(`document.querySelector(".book-opener input").closest("section").querySelector("button.btn.primary").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace")`), "the editor view");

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
    assert(text.startsWith(FILES["personnages.org"]), "the characters already there are kept as they were");
    await app.waitFor(() => app.exec(`return document.querySelector(".character-detail h3")?.textContent === "Chloé"`), "the new character selected");

    // Back on the first character for the picture of the view.
    await click(app, ".character-list .char-btn");
    await click(app, ".mentions .mention-link");
    await new Promise((resolve) => setTimeout(resolve, 600));
    const screenshot = await app.call("GET", "/screenshot");
    writeFileSync("/tmp/velmora-characters-view.png", Buffer.from(screenshot, "base64"));
  } finally {
    await app.quit();
  }
});
