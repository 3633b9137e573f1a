// A book received from someone else holds a picture bomb: a 48 KB PNG of 20000 x 20000 pixels,
// 1.6 GB once decoded. Wherever the book shows it (the preview, the moodboard and its viewer,
// a character's portrait and inspirations), the page shows a placeholder that says why, and
// the web process never decodes the picture.
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, screenshot, showView } from "../harness/books.mjs";
import { memoryOf, webProcessOf } from "../harness/processes.mjs";

// The web process holds about 330 MB with a book open under Xvfb; decoding the bomb once
// would add 1.6 GB. Far enough above the first and below the second not to depend on noise.
const WEB_PROCESS_BOUND_KIB = 600 * 1024;

test("a picture bomb is shown as a placeholder everywhere and never decoded", async () => {
  const dir = makeBook("* Chapitre\nAvant.\n\n[[images/bomb.png]]\n\n[[images/petite.png]]\n\nAprès.\n", {
    "personnages.org": "* Personnages\n** Mallory\n- image: images/bomb.png\n- inspirations: images/bomb.png\n",
  });
  mkdirSync(join(dir, "images"), { recursive: true });
  const bomb = join(dir, "images", "bomb.png");
  execFileSync("vips", ["black", `${bomb}[bitdepth=1]`, "20000", "20000"]);
  assert(statSync(bomb).size < 100 * 1024, `a small file: ${statSync(bomb).size} bytes`);
  execFileSync("convert", ["-size", "64x48", "xc:teal", join(dir, "images", "petite.png")]);
  // A real photograph's size, in a small file: shown through a bounded rendition too.
  execFileSync("convert", ["-size", "6000x4000", "xc:tan", join(dir, "images", "grande.png")]);

  const app = await App.launch();
  try {
    const web = webProcessOf(app.pid);
    await openBook(app, dir);
    const refused = (selector) =>
      app.exec(
        `const image = document.querySelector(arguments[0]);
         return !!image && image.getAttribute("data-refused") === "Image trop grande : 20000 × 20000 pixels" &&
           image.alt === "Image trop grande pour être affichée (20000 × 20000 pixels)" && image.complete && image.naturalWidth > 0;`,
        selector,
      );
    await app.waitFor(() => refused('.preview-content figure img[data-orig-path="images/bomb.png"]'), "the preview's placeholder", 30000);
    await app.waitFor(
      () => app.exec(`const i = document.querySelector('.preview-content figure img[data-orig-path="images/petite.png"]'); return !!i && i.complete && i.naturalWidth === 64;`),
      "the small picture beside it",
    );

    await showView(app, "moodboard");
    await findElement(app, ".moodboard-view");
    await app.waitFor(() => refused('.moodboard-grid .mood-item-open[title="images/bomb.png"] img'), "the grid's placeholder", 30000);
    await screenshot(app, "/tmp/velmora-hostile-moodboard.png");
    // The full-size viewer asks for the picture itself: the shell refuses it, the page says why.
    await click(app, '.mood-item-open[title="images/bomb.png"]');
    await app.waitFor(() => refused(".mood-lightbox-img"), "the viewer's placeholder", 30000);
    await screenshot(app, "/tmp/velmora-hostile-viewer.png");
    // The next picture has far fewer pixels than the bomb but still too many to be drawn as it is.
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE014" }, { type: "keyUp", value: "\uE014" }] }] });
    await app.waitFor(
      () => app.exec(`const i = document.querySelector(".mood-lightbox-img"); return !!i && decodeURIComponent(i.src).endsWith("/images/grande.png") && i.complete && i.naturalWidth === 2048 && i.naturalHeight === 1365;`),
      "the viewer's bounded rendition",
      30000,
    );
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });

    await showView(app, "characters");
    await click(app, ".char-btn");
    for (const [selector, what] of [
      [".char-btn .char-thumb", "the list's portrait"],
      ["img.character-portrait", "the portrait"],
      [".character-inspirations img", "the inspiration"],
    ]) {
      await app.waitFor(() => refused(selector), what, 30000);
    }
    await screenshot(app, "/tmp/velmora-hostile-characters.png");

    const memory = memoryOf(web);
    console.log(`    web process: peak ${Math.round(memory.peak / 1024)} MB, now ${Math.round(memory.now / 1024)} MB`);
    assert(memory.peak < WEB_PROCESS_BOUND_KIB, `the web process peaked at ${Math.round(memory.peak / 1024)} MB`);
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });
