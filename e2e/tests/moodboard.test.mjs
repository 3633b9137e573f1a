// The moodboard in the real window: a search of the image service's local stand-in (which
// sends no CORS header), a picture added to inspirations/ without replacing the different one
// of the same name, the grid drawn from thumbnails, and a picture linked to a character; a
// board of many thousands of pictures drawn a few screens at a time.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, pressKeys, screenshot, showView } from "../harness/books.mjs";
import { PICTURES, startImageSearchStandIn } from "../fixtures/image-search-stand-in.mjs";
import { memoryOf, webProcessOf } from "../harness/processes.mjs";

const toastText = (app) => app.exec(`return [...document.querySelectorAll(".toast")].map((t) => t.textContent).join(" | ")`);

test("a searched picture lands in inspirations/ under a free name, shows as a thumbnail and links to a character", async () => {
  const standIn = await startImageSearchStandIn();
  const dir = makeBook("* Chapitre\nTexte.\n[[inspirations/grand.jpg]]\n", {
    "personnages.org": "* Personnages\n** Mallory\n- alias: Mal\n** Ysolde\n",
  });
  mkdirSync(join(dir, "inspirations"), { recursive: true });
  // A different picture already holds the name the download would take.
  const other = PICTURES.foret;
  writeFileSync(join(dir, "inspirations", "eglise_saint_etienne_1890.png"), other);
  // A large photograph: the grid must show its thumbnail from the cache, not the file itself.
  execFileSync("convert", ["-size", "2400x1800", "gradient:navy-orange", "+noise", "Gaussian", "-quality", "92", join(dir, "inspirations", "grand.jpg")]);

  const app = await App.launch();
  try {
    await app.exec(`localStorage.setItem("velmora-gui:image-search-base", ${JSON.stringify(standIn.base)})`);
    await openBook(app, dir);
    // The manuscript's picture in the preview, and the editor's compact moodboard, both drawn
    // from the thumbnail cache.
    // The preview asks the large thumbnail; a grid cell asks one just large enough to cover it
    // (its height fills the square cell) and no larger than twice the cell.
    const fromCache = (selector, fitsCell) =>
      app.exec(
        `const images = [...document.querySelectorAll(${JSON.stringify(selector)})];
         const sized = (i) => arguments[0]
           ? i.naturalHeight >= i.clientHeight && i.naturalWidth <= Math.max(256, Math.ceil(i.clientWidth * 1.5 * devicePixelRatio / 128) * 128)
           : i.naturalWidth === 1600;
         return images.length > 0 && images.every((i) => i.complete && sized(i) && decodeURIComponent(i.src).includes("/thumbnails/"));`,
        fitsCell,
      );
    await app.waitFor(() => fromCache(".preview-content figure img", false), "the preview's thumbnail", 20000);
    await pressKeys(app, "Alt+m");
    await app.waitFor(() => fromCache('.editor-moodboard-panel .mood-item img[alt="inspirations/grand.jpg"]', true), "the side panel's thumbnail", 20000);
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".editor-moodboard-panel img")].every((i) => i.complete && i.naturalWidth > 0)`),
      "every picture of the side panel",
    );
    await screenshot(app, "/tmp/velmora-editor-moodboard.png");
    await click(app, ".editor-moodboard-actions .mention-close");

    await showView(app, "moodboard");
    await findElement(app, ".moodboard-view");
    await click(app, ".moodboard-tabs button:nth-child(3)");

    const field = await findElement(app, ".cc-search-form input");
    await app.call("POST", `/element/${field}/value`, { text: "église romane" });
    await click(app, ".cc-search-form button[type=submit]");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".cc-result").length === 5`), "the stand-in's results");
    assertEqual(standIn.queries.at(-1).q, "église romane", "the query sent");
    const shown = await app.exec(
      `const first = document.querySelector(".cc-result");
       return { caption: first.querySelector("figcaption").textContent, images: first.querySelectorAll("figcaption img").length,
                scripted: [...document.querySelectorAll(".cc-result img")].map((i) => i.getAttribute("src")).filter((s) => !/^http:/.test(s)) };`,
    );
    assert(shown.caption.includes("Jeanne <img src=x onerror=alert(1)> Roux"), `the creator drawn as text: ${shown.caption}`);
    assertEqual(shown.images, 0, "images made of the creator text");
    assertEqual(shown.scripted, [], "image sources that are not web addresses");
    await screenshot(app, "/tmp/velmora-moodboard-search.png");

    // An HTML page where a picture was promised is refused with a clear message.
    await click(app, ".cc-result:nth-child(3) button");
    await app.waitFor(async () => (await toastText(app)).includes("n'est pas une image"), "the refusal of an HTML page");

    await click(app, ".cc-result:nth-child(1) button");
    const saved = join(dir, "inspirations", "eglise_saint_etienne_1890_2.png");
    await app.waitFor(() => existsSync(saved), "the downloaded picture on disk", 15000);
    assert(readFileSync(saved).equals(PICTURES.eglise), "the downloaded bytes are the service's picture");
    assert(readFileSync(join(dir, "inspirations", "eglise_saint_etienne_1890.png")).equals(other), "the picture of the same name is kept");
    await app.waitFor(async () => (await toastText(app)).includes("Église Saint-Étienne, 1890"), "the success toast");
    // An untitled result, a picture of some size.
    await click(app, ".cc-result:nth-child(2) button");
    const untitled = join(dir, "inspirations", "sans_titre.png");
    await app.waitFor(() => existsSync(untitled) && readFileSync(untitled).equals(PICTURES.foret), "the untitled picture on disk", 15000);

    // The grid: every picture drawn from what the thumbnail command answered.
    await click(app, ".moodboard-tabs button:nth-child(1)");
    await app.waitFor(
      () =>
        app.exec(
          `const images = [...document.querySelectorAll(".moodboard-grid .mood-item img")];
           return images.length === 4 && images.every((i) => i.complete && i.naturalWidth > 0);`,
        ),
      "the grid's thumbnails",
      20000,
    );
    const sources = await app.exec(
      `return Object.fromEntries([...document.querySelectorAll(".moodboard-grid .mood-item")].map((f) =>
         [f.querySelector("figcaption").textContent, { src: decodeURIComponent(f.querySelector("img").src), width: f.querySelector("img").naturalWidth, height: f.querySelector("img").naturalHeight, cell: f.querySelector("img").clientHeight }]));`,
    );
    assert(sources["inspirations/eglise_saint_etienne_1890_2.png"].src.endsWith("/inspirations/eglise_saint_etienne_1890_2.png"), "a small picture is shown as it is");
    const big = sources["inspirations/grand.jpg"];
    assert(!big.src.includes("/inspirations/") && big.src.endsWith(".jpg") && big.width <= 768 && big.height >= big.cell, `the large photograph comes from the thumbnail cache at its cell's size: ${JSON.stringify(big)}`);
    await screenshot(app, "/tmp/velmora-moodboard-grid.png");

    // The viewer shows the full picture and links it to Ysolde.
    await click(app, '.mood-item-open[title="inspirations/eglise_saint_etienne_1890_2.png"]');
    await findElement(app, ".mood-lightbox");
    const labels = await app.exec(`return [...document.querySelectorAll(".mood-character-link-label")].map((l) => l.textContent)`);
    assertEqual(labels, ["Mallory", "Ysolde"], "the characters offered");
    await click(app, ".mood-character-links li:nth-child(2) input");
    await app.waitFor(
      () => readFileSync(join(dir, "personnages.org"), "utf8").includes("inspirations: inspirations/eglise_saint_etienne_1890_2.png"),
      "the link in personnages.org",
      10000,
    );
    await screenshot(app, "/tmp/velmora-moodboard-viewer.png");
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
    await app.waitFor(() => app.exec(`return !document.querySelector(".mood-lightbox") && !!document.querySelector(".mood-char-badge")`), "the badge of the linked character");
    assertEqual(await app.exec(`return document.querySelector(".mood-char-badge").textContent`), "Y", "the badge");

    // The manuscript's illustration is already on the board.
    await click(app, ".moodboard-tabs button:nth-child(2)");
    await app.waitFor(() => app.exec(`const b = document.querySelector(".livre-image-item .btn"); return !!b && b.disabled && b.textContent === "Déjà dans le moodboard"`), "the manuscript's picture");
    await screenshot(app, "/tmp/velmora-moodboard-livre.png");
  } finally {
    await app.quit();
    await standIn.close();
  }
});

test("a moodboard of 25,000 pictures draws the rows in view, and scrolled to its end shows the last one", async () => {
  const dir = makeBook("* Chapitre\nTexte.\n");
  const folder = join(dir, "inspirations");
  mkdirSync(folder, { recursive: true });
  const COUNT = 25_000;
  const name = (k) => `p${String(k).padStart(5, "0")}.png`;
  for (let k = 0; k < COUNT; k++) writeFileSync(join(folder, name(k)), PICTURES.foret);

  const app = await App.launch();
  try {
    const web = webProcessOf(app.pid);
    await openBook(app, dir);
    const opened = memoryOf(web);
    await showView(app, "moodboard");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".moodboard-grid .mood-item").length > 0`), "the grid", 60000);
    const drawn = () => app.exec(`return document.querySelectorAll(".moodboard-grid .mood-item").length`);
    const firstDrawn = await drawn();
    assert(firstDrawn < 500, `the grid drew ${firstDrawn} pictures of ${COUNT}`);
    await app.waitFor(() => app.exec(`const i = document.querySelector('.mood-item img[alt="inspirations/${name(0)}"]'); return !!i && i.complete && i.naturalWidth > 0`), "the first picture", 30000);

    // The board is as long as all its rows: scrolled to the end, the last pictures are drawn.
    await app.exec(`const view = document.querySelector(".moodboard-view"); view.scrollTop = view.scrollHeight; return true`);
    const last = `.mood-item img[alt="inspirations/${name(COUNT - 1)}"]`;
    await app.waitFor(() => app.exec(`const i = document.querySelector(${JSON.stringify(last)}); return !!i && i.complete && i.naturalWidth > 0`), "the last picture", 30000);
    assert((await drawn()) < 500, "still a few screens drawn at the end");
    await screenshot(app, "/tmp/velmora-moodboard-25000.png");

    // The viewer opens on a picture of the end and goes round to the first.
    await click(app, `.mood-item-open[title="inspirations/${name(COUNT - 1)}"]`);
    await app.waitFor(() => app.exec(`return document.querySelector(".mood-lightbox-counter")?.textContent`), "the viewer");
    assertEqual(await app.exec(`return document.querySelector(".mood-lightbox-counter").textContent`), `${COUNT} / ${COUNT}`, "the viewer's counter");
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE014" }, { type: "keyUp", value: "\uE014" }] }] });
    await app.waitFor(() => app.exec(`return document.querySelector(".mood-lightbox-counter")?.textContent === "1 / ${COUNT}"`), "the first picture in the viewer");
    console.log(`    drawn: ${firstDrawn} pictures; web process (KiB) with the book open ${JSON.stringify(opened)}, after the board ${JSON.stringify(memoryOf(web))}`);
  } finally {
    await app.quit();
  }
}, { timeoutMs: 240000 });
