// The bibliography view with a 6 MB references.bib (10,000 entries with their abstracts)
// against the same view with 60 KB of them (100 entries), each in a fresh start of the
// application: the opening, from the click on the sidebar button to the first frame painted with
// the text and the list, and key presses typed into the text, each timed to the first frame
// painted after it. Prints medians (opening) and p95s (keys) with their ratios.
import { App } from "../../e2e/harness/webdriver.mjs";
import { INSTALL_KEYSTROKE_PROBE, median, NEXT_PAINTED_FRAME, sleep, submitBookFolder, summary, writeBook } from "../support/pages.mjs";

const OPENINGS = Number(process.env.OPENINGS ?? 4);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const KEYS = 24;
const KEY_GAP_MS = 80;

const WORDS = "la les une pluie vent nuit ville rue porte fenêtre lumière ombre silence voix regard main temps jour mer ciel".split(" ");

function bibliography(entries) {
  let seed = 5;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const words = (n) => Array.from({ length: n }, () => WORDS[next() % WORDS.length]).join(" ");
  const out = ["% Bibliographie", ""];
  for (let k = 0; k < entries; k++) {
    out.push(
      `@article{auteur${k}-${1900 + (k % 120)},`,
      `  author = {Auteur${k}, Prénom and Second, Autre},`,
      `  title = {${words(8)}},`,
      `  journal = {Revue ${k % 40}},`,
      `  year = {${1900 + (k % 120)}},`,
      `  abstract = {${words(90)}},`,
      "}",
      "",
    );
  }
  return out.join("\n");
}

const openView = (app) =>
  app.call("POST", "/execute/sync", {
    args: [],
    script: `const started = performance.now();
      document.querySelector(".sidebar [data-view=bibliography]").click();
      return new Promise((resolve) => {
        const look = () => {
          const shown = document.querySelector(".bib-editor .cm-line") && document.querySelector(".bib-entry-list .bib-entry");
          if (shown) ${NEXT_PAINTED_FRAME}.then(() => resolve(performance.now() - started));
          else setTimeout(look, 0);
        };
        look();
      });`,
  }, 600000);

async function typeRound(app) {
  // The caret after the first entry's title, as an author correcting it.
  await app.exec(`
    const view = document.querySelector(".bib-editor .cm-content").cmTile.root.view;
    const text = view.state.doc.sliceString(0, 5000);
    const at = text.indexOf("},", text.indexOf("title = {"));
    view.dispatch({ selection: { anchor: at } });
    view.focus();`);
  await app.exec(INSTALL_KEYSTROKE_PROBE);
  const batch = [];
  for (let i = 0; i < KEYS; i++) {
    const key = "abcdefghij"[i % 10];
    batch.push({ type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "pause", duration: KEY_GAP_MS });
  }
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: batch }] }, 300000);
  await sleep(1000);
  return app.exec(`return window.__keystrokes.slice()`);
}

async function measure(entries) {
  const text = bibliography(entries);
  const dir = writeBook("velmora-bench-bib-", { "livre.org": "* Chapitre\nTexte [@auteur1-1901].\n", "references.bib": text });
  const app = await App.launch();
  const opens = [];
  const keys = [];
  try {
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]") && !window.__velmoraBook.bookLoading`), "the book", 120000);
    for (let k = 0; k < OPENINGS; k++) {
      await app.exec(`window.__velmoraBook.setCurrentView("editor")`);
      await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace")`), "the editor");
      await sleep(1000);
      opens.push(await openView(app));
    }
    await sleep(1000);
    for (let round = 0; round < ROUNDS; round++) keys.push(...(await typeRound(app)));
  } finally {
    await app.quit();
  }
  return { size: text.length, opens, keys: summary(`${entries} entries`, keys) };
}

const small = await measure(100);
const large = await measure(10_000);
const kb = (chars) => `${(chars / 1024).toFixed(0)} KB`;
for (const result of [small, large]) {
  console.log(
    `${kb(result.size).padStart(8)}: opening median ${median(result.opens).toFixed(0)} ms (${result.opens.map((t) => t.toFixed(0)).join(", ")}); keys n=${result.keys.n} p50 ${result.keys.p50.toFixed(1)} ms p95 ${result.keys.p95.toFixed(1)} ms`,
  );
}
console.log(`opening ratio: ${(median(large.opens) / median(small.opens)).toFixed(2)} (target at most 3)`);
console.log(`keystroke p95 ratio: ${(large.keys.p95 / small.keys.p95).toFixed(2)} (target at most 2)`);
