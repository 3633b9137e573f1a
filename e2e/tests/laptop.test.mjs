// The editor on a laptop's screen, every column shown: the sidebar, the chapter tree, the
// source editor, the preview and the corrections panel. The preview keeps a readable width with
// its buttons whole, the tree's titles can be read, and a plot linked to chapters keeps its name.
import { test, assert } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot } from "../harness/books.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const CHAPTERS = ["Le départ du phare au petit matin", "Une tempête sur la côte sauvage", "Ce que Mallory trouva dans la lanterne"];
const livre = [
  "#+TITLE: Le Phare",
  "* Première partie",
  ...CHAPTERS.flatMap((title, n) => [
    `** ${title}`,
    ":PROPERTIES:",
    ":INTRIGUES: p1",
    ":INTRIGUES_TITRES: Le secret de la lanterne",
    ":END:",
    `Mallory monta au phare pour la ${n + 1}e fois, la lanterne à la main, et regarda longtemps la mer.`,
    "",
  ]),
].join("\n");
const intrigues = "* Intrigues\n** Le secret de la lanterne\n:PROPERTIES:\n:ID: p1\n:END:\nCe que cache la lanterne.\n";

async function optionsButton(app, label) {
  await app.exec(
    `[...document.querySelectorAll(".editor-options-row button")].find((b) => b.textContent.startsWith(arguments[0])).setAttribute("data-e2e", arguments[0])`,
    label,
  );
  return findElement(app, `.editor-options-row button[data-e2e="${label}"]`);
}

// What the layout gives each part, read from the page.
const MEASURE = `
  const box = (element) => element ? element.getBoundingClientRect() : null;
  const preview = box(document.querySelector(".live-preview"));
  const buttons = [...document.querySelectorAll(".live-preview .preview-pane-actions button, .live-preview button.icon-btn")]
    .map((button) => ({ label: button.title || button.textContent, box: box(button) }));
  const titles = [...document.querySelectorAll(".section-row-title")].map((title) => ({
    text: title.textContent,
    cut: title.scrollWidth > title.clientWidth + 1 || title.scrollHeight > title.clientHeight + 1,
    tip: title.closest("[title]")?.getAttribute("title") ?? "",
    width: title.clientWidth,
  }));
  const panel = box(document.querySelector(".editor-grammar-panel"));
  return { preview: preview && { left: preview.left, right: preview.right, width: preview.width }, buttons, titles,
           panel: panel && { left: panel.left, right: panel.right, width: panel.width }, windowWidth: innerWidth };`;

for (const [width, height] of [[1440, 900], [1366, 768]]) {
  test(`at ${width}x${height} with every column shown, the preview stays readable and the tree's titles can be read`, async () => {
    const dir = makeBook(livre, { "intrigues.org": intrigues });
    const app = await App.launch();
    try {
      await app.call("POST", "/window/rect", { width, height });
      await openBook(app, dir);
      await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
      await findElement(app, ".editor-options-row");
      await app.call("POST", `/element/${await optionsButton(app, "Afficher le code")}/click`, {});
      await findElement(app, ".org-editor .cm-content");
      await app.call("POST", `/element/${await optionsButton(app, "Corrections")}/click`, {});
      await findElement(app, ".editor-grammar-panel");
      await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
      await sleep(800);
      const shown = await app.exec(MEASURE);
      await screenshot(app, `/tmp/velmora-laptop-${width}x${height}.png`);
      console.log(JSON.stringify(shown));
      // Beside the corrections panel the preview gives way to about forty characters a line
      // before the source editor, where the author types, is narrowed.
      assert(shown.preview.width >= 330, `the preview's width: ${shown.preview.width}`);
      for (const button of shown.buttons) {
        assert(button.box.left >= shown.preview.left && button.box.right <= Math.min(shown.preview.right, shown.windowWidth), `the preview's button ${button.label} is cut: ${JSON.stringify(button.box)}`);
      }
      for (const title of shown.titles) assert(!title.cut || title.tip.includes(title.text), `the tree's title « ${title.text} » is cut without its whole text in a tooltip`);

      // The plots file: a plot linked to chapters keeps its name beside its chapter badges.
      await app.exec(`window.__velmoraStore.setCurrentFile("intrigues")`);
      await app.waitFor(() => app.exec(`return [...document.querySelectorAll(".section-row-title")].some((t) => t.textContent.includes("Le secret"))`), "the plot's row");
      await sleep(500);
      const plot = await app.exec(`
        const title = [...document.querySelectorAll(".section-row-title")].find((t) => t.textContent.includes("Le secret"));
        return { text: title.textContent, width: title.clientWidth, cut: title.scrollWidth > title.clientWidth + 1 || title.scrollHeight > title.clientHeight + 1, tip: title.closest("[title]")?.getAttribute("title") ?? "" };`);
      await screenshot(app, `/tmp/velmora-laptop-plots-${width}x${height}.png`);
      console.log(JSON.stringify(plot));
      assert(plot.width >= 60, `the plot's name is given ${plot.width} px`);
      const tree = await app.exec(`const tree = document.querySelector(".section-tree"); return { scroll: tree.scrollWidth, width: tree.clientWidth };`);
      assert(tree.scroll <= tree.width + 1, `the tree's rows are wider than its column: ${JSON.stringify(tree)}`);
      assert(!plot.cut || plot.tip.includes(plot.text), `the plot's name is cut without a tooltip: ${JSON.stringify(plot)}`);
    } finally {
      await app.quit();
    }
  }, { timeoutMs: 120000 });
}
