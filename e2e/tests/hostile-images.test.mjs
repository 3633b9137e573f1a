// A book received from someone else holds a picture bomb: a 48 KB PNG of 20000 x 20000 pixels,
// 1.6 GB once decoded. Wherever the book shows it (the preview, the moodboard and its viewer,
// a character's portrait and inspirations), the page shows a placeholder that says why, and
// the web process never decodes the picture.
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, symlinkSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, screenshot, showView, submitBookFolder } from "../harness/books.mjs";
import { answerWindow } from "../harness/nativeWindows.mjs";
import { memoryOf, webProcessOf } from "../harness/processes.mjs";

// The web process holds about 330 MB with a book open under Xvfb; decoding the bomb once
// would add 1.6 GB. Far enough above the first and below the second not to depend on noise.
const WEB_PROCESS_BOUND_KIB = 600 * 1024;

/** The web process's peak so far stays under the bound; printed either way. */
function assertWebProcessBounded(web) {
  const memory = memoryOf(web);
  console.log(`    web process: peak ${Math.round(memory.peak / 1024)} MB, now ${Math.round(memory.now / 1024)} MB`);
  assert(memory.peak < WEB_PROCESS_BOUND_KIB, `the web process peaked at ${Math.round(memory.peak / 1024)} MB`);
}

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

    assertWebProcessBounded(web);
  } finally {
    await app.quit();
  }
}, { timeoutMs: 180000 });

// Pictures that took the web process to gigabytes or froze the window before a single pixel
// was drawn, each made here in a few kilobytes (the large ones are holes in sparse files).
function writeBombs(images) {
  // Read to its end, /dev/zero never ends.
  symlinkSync("/dev/zero", join(images, "zero.png"));
  // Eleven levels of <use>, each drawing the level below ten times.
  let nested = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100"><defs><rect id="l0" width="1" height="1" fill="red"/>`;
  for (let level = 1; level < 11; level++) {
    nested += `<g id="l${level}">${Array.from({ length: 10 }, (_, k) => `<use xlink:href="#l${level - 1}" x="${k}"/>`).join("")}</g>`;
  }
  writeFileSync(join(images, "nested.svg"), `${nested}</defs><use xlink:href="#l10"/></svg>`);
  // Entities of entities: a gigabyte of text from 600 bytes.
  let laughs = `<?xml version="1.0"?>\n<!DOCTYPE svg [\n<!ENTITY a "lollollollollollollollollollol">\n`;
  for (let code = 98; code <= 105; code++) {
    laughs += `<!ENTITY ${String.fromCharCode(code)} "${`&${String.fromCharCode(code - 1)};`.repeat(10)}">\n`;
  }
  writeFileSync(join(images, "laughs.svg"), `${laughs}]>\n<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><text y="20">&i;</text></svg>\n`);
  // A GIF whose screen says 1 × 1 and whose one frame is 16000 × 16000.
  const le16 = (n) => [n & 0xff, n >> 8];
  writeFileSync(
    join(images, "frame.gif"),
    Buffer.from([
      ...Buffer.from("GIF89a"), ...le16(1), ...le16(1), 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
      0x2c, ...le16(0), ...le16(0), ...le16(16000), ...le16(16000), 0,
      0x02, 0x02, 0x4c, 0x01, 0x00, 0x3b,
    ]),
  );
  // One pixel, then a gigabyte (half a gigabyte for the WebP) after the picture's end.
  execFileSync("convert", ["-size", "1x1", "xc:teal", join(images, "heavy.png")]);
  truncateSync(join(images, "heavy.png"), 1 << 30);
  execFileSync("convert", ["-size", "1x1", "xc:teal", join(images, "heavy.webp")]);
  truncateSync(join(images, "heavy.webp"), 500 * 1024 * 1024);
}

test("a book of picture bombs shows placeholders that say why, and the window keeps answering", async () => {
  const names = ["zero.png", "nested.svg", "laughs.svg", "frame.gif", "heavy.png", "heavy.webp"];
  const dir = makeBook(`* Chapitre\nAvant.\n\n${names.map((name) => `[[file:images/${name}]]`).join("\n\n")}\n\nAprès.\n`);
  mkdirSync(join(dir, "images"), { recursive: true });
  writeBombs(join(dir, "images"));

  // Why each bomb is refused, in the back end's words and the reader's; the two heavy pictures
  // are copied instead, one pixel each.
  const refusals = {
    "zero.png": ["Image illisible : ce n'est pas un fichier ordinaire", "Image non affichée : ce n'est pas un fichier ordinaire (un périphérique, un tube ou un dossier)"],
    // Stopped by the drawing library's bound on references, or by its time on a loaded machine.
    "nested.svg": ["Dessin SVG ", "Dessin SVG non affiché : "],
    "laughs.svg": ["Dessin SVG refusé : ", "Dessin SVG non affiché : "],
    "frame.gif": ["Image trop grande : 16000 × 16000 pixels", "Image trop grande pour être affichée (16000 × 16000 pixels)"],
  };
  // The views that ask for a thumbnail draw the copy from the cache; the viewer asks the shell
  // for the picture itself and is served the copy under the picture's address.
  const shows = (selector, name, fromCache = true) =>
    app.exec(
      `const image = document.querySelector(arguments[0]);
       if (!image || !image.complete || image.naturalWidth === 0) return false;
       const refusal = arguments[1];
       if (refusal === null) return !image.hasAttribute("data-refused") && (!arguments[2] || decodeURIComponent(image.src).includes("/thumbnails/")) && image.naturalWidth === 1;
       const reason = image.getAttribute("data-refused") ?? "";
       return refusal[0].endsWith(" ") ? reason.startsWith(refusal[0]) && image.alt.startsWith(refusal[1]) : reason === refusal[0] && image.alt === refusal[1];`,
      selector,
      refusals[name] ?? null,
      fromCache,
    );

  const app = await App.launch();
  try {
    const web = webProcessOf(app.pid);
    // How long the window takes to answer a key press, measured between the steps. Only that
    // it answers is asserted; the times are printed.
    const answers = [];
    await app.exec(`window.__keysAnswered = 0; window.addEventListener("keydown", () => window.__keysAnswered++, true);`);
    const answerKey = async (when) => {
      const before = await app.exec(`return window.__keysAnswered`);
      const started = Date.now();
      await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE008" }, { type: "keyUp", value: "\uE008" }] }] });
      const after = await app.exec(`return window.__keysAnswered`);
      answers.push([when, Date.now() - started]);
      assert(after > before, `no answer to a key ${when}`);
    };

    // zero.png is a link out of the book (to /dev/zero): named at opening, and allowed here so
    // that the back end's own refusal of it is what the page shows.
    await submitBookFolder(app, dir);
    answerWindow("Fichiers qui mènent hors du livre", ["key", "alt+a"]);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]")`), "the editor view");
    await answerKey("once the book is open");
    for (const name of names) {
      const selector = `.preview-content figure img[data-orig-path="images/${name}"]`;
      await app.waitFor(() => shows(selector, name), `the preview's ${name}`, 30000);
      await answerKey(`with the preview's ${name} drawn`);
    }
    await screenshot(app, "/tmp/velmora-bombs-preview.png");

    await showView(app, "moodboard");
    await findElement(app, ".moodboard-view");
    await answerKey("as the moodboard opens");
    // The moodboard lists regular files only: the link to /dev/zero is not among them.
    for (const name of names.slice(1)) {
      await app.waitFor(() => shows(`.moodboard-grid .mood-item-open[title="images/${name}"] img`, name), `the grid's ${name}`, 30000);
    }
    await answerKey("with the grid drawn");
    await screenshot(app, "/tmp/velmora-bombs-moodboard.png");

    // The viewer asks the shell for each picture itself.
    await click(app, '.mood-item-open[title="images/frame.gif"]');
    const viewed = new Set();
    for (let k = 0; k < names.length - 1; k++) {
      const name = await app.exec(`return decodeURIComponent(document.querySelector(".mood-lightbox-path")?.textContent ?? "").replace(/^images\\//, "")`);
      await app.waitFor(() => shows(".mood-lightbox-img", name, false), `the viewer's ${name}`, 30000);
      await answerKey(`with the viewer on ${name}`);
      viewed.add(name);
      await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE014" }, { type: "keyUp", value: "\uE014" }] }] });
    }
    assert(viewed.size === names.length - 1, `the viewer showed ${[...viewed].join(", ")}`);
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });

    const slowest = answers.reduce((a, b) => (b[1] > a[1] ? b : a));
    console.log(`    keys answered: ${answers.length}, slowest ${slowest[1]} ms (${slowest[0]})`);
    assertWebProcessBounded(web);
  } finally {
    await app.quit();
  }
}, { timeoutMs: 240000 });
