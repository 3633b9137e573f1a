// Going back to the manuscript in a book of 790,000 words (400 chapters of four scenes, 200
// characters, 50 plots): from the characters view by the sidebar's "Livre" and by its editor
// button, and from the plots (the plots file in the editor) by "Livre", each timed from the
// click to the first frame painted with the manuscript's chapter tree and its preview. Each
// round also opens the book from the start screen to its editor frame, the anchor the switches
// are compared with. Prints medians and the ratios.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, findElement, makeHome, tempFolder } from "../../e2e/harness/webdriver.mjs";
import { bigBookFiles } from "../support/bigBook.mjs";
import { median, NEXT_PAINTED_FRAME, sleep } from "../support/pages.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const CHAPTERS = 400;
function writeBookFolder(folder) {
  const files = bigBookFiles(CHAPTERS);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
}

// The manuscript is shown: its chapter tree has rows (not the plots' tree, not a loader) and
// its preview shows the chapter the book opens on.
const MANUSCRIPT_SHOWN = `(() => {
  const label = document.querySelector(".section-tree .tree-label");
  const row = document.querySelector(".section-tree .section-item");
  const block = document.querySelector(".editor-view .preview-content [data-line-start]");
  return !!(label && row && block && window.__velmoraBook.currentFile === "livre" &&
    label.textContent.startsWith("Sections") && block.closest(".preview-content").textContent.includes("Scène 1.1"));
})()`;

// Clicks `selector` and resolves with the time to the first frame painted once `shown` holds.
const TIMED_CLICK = `
  const started = performance.now();
  document.querySelector(arguments[0]).click();
  for (;;) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    if (${MANUSCRIPT_SHOWN}) break;
    if (performance.now() - started > 60000) throw new Error("the manuscript was not shown again");
  }
  await ${NEXT_PAINTED_FRAME};
  return performance.now() - started;`;

async function showManuscript(app) {
  await app.waitFor(() => app.exec(`return ${MANUSCRIPT_SHOWN}`), "the manuscript", 120000);
  await sleep(1500);
}

async function leaveFor(app, selector, shown) {
  await app.exec(`document.querySelector(arguments[0]).click()`, selector);
  await app.waitFor(() => app.exec(`return !!document.querySelector(arguments[0])`, shown), shown, 60000);
  await sleep(1500);
}

const book = join(tempFolder("velmora-bench-return-"), "grand_livre");
mkdirSync(book);
writeBookFolder(book);
const app = await App.launch({ home: makeHome() });
const times = { opening: [], charactersLivre: [], charactersEditor: [], plotsLivre: [] };
try {
  for (let round = 0; round < ROUNDS; round++) {
    const field = await findElement(app, 'input[placeholder="/chemin/vers/mon_livre"]');
    await app.call("POST", `/element/${field}/clear`, {});
    await app.call("POST", `/element/${field}/value`, { text: book });
    // The opening, timed as the opening benchmark does: to the frame of the open book's editor.
    times.opening.push(
      await app.exec(
        `const button = document.querySelector(".opener-section .btn.primary");
         const t0 = performance.now();
         button.click();
         for (;;) {
           await new Promise((resolve) => requestAnimationFrame(resolve));
           const b = window.__velmoraBook;
           if (b && b.project && !b.bookLoading && document.querySelector(".app-shell")) break;
           if (performance.now() - t0 > 60000) throw new Error("the book did not open");
         }
         return performance.now() - t0;`,
      ),
    );
    await showManuscript(app);
    if (round === 0) {
      const words = await app.exec(`return window.__velmoraBook.getFileContent("livre").split(/\\s+/).filter(Boolean).length`);
      console.log(`book: ${words} words in livre.org`);
    }

    await leaveFor(app, `.sidebar [data-view="characters"]`, ".character-list .char-btn");
    times.charactersLivre.push(await app.exec(TIMED_CLICK, `.sidebar [data-file="livre"]`));
    await sleep(1500);

    await leaveFor(app, `.sidebar [data-view="characters"]`, ".character-list .char-btn");
    times.charactersEditor.push(await app.exec(TIMED_CLICK, `.sidebar [data-view="editor"]`));
    await sleep(1500);

    await leaveFor(app, `.sidebar [data-file="intrigues"]`, ".plot-pane-switch");
    times.plotsLivre.push(await app.exec(TIMED_CLICK, `.sidebar [data-file="livre"]`));
    await sleep(1500);

    await app.exec(`return window.__velmoraBook.closeProject()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener")`), "the start screen");
  }
} finally {
  await app.quit();
}
const opening = median(times.opening);
const show = (values) => values.map((t) => t.toFixed(0)).join(", ");
console.log(`opening to the editor frame:        median ${opening.toFixed(0)} ms (${show(times.opening)})`);
for (const [label, key] of [
  ["characters -> Livre", "charactersLivre"],
  ["characters -> editor button", "charactersEditor"],
  ["plots -> Livre", "plotsLivre"],
]) {
  const m = median(times[key]);
  console.log(`${label.padEnd(28)}        median ${m.toFixed(0)} ms (${show(times[key])}), ratio ${(m / opening).toFixed(2)} (at most 0.5)`);
}
