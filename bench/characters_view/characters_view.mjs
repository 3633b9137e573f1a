// Opening the characters view, from the click on its sidebar button to the first frame painted
// with the list and the first sheet, for a book of 20,000 characters against the same book with
// 200, each in a fresh start of the application. The manuscript (20,000 words) names the first
// character in every chapter and a few others here and there. Prints the median of several
// openings of each and their ratio.
import { App } from "../../e2e/harness/webdriver.mjs";
import { generatedManuscript, median, NEXT_PAINTED_FRAME, sleep, submitBookFolder, writeBook } from "../support/pages.mjs";

const OPENINGS = Number(process.env.OPENINGS ?? 5);
const FEW = 200;
const MANY = Number(process.env.MANY ?? 20_000);

const NAMES = ["Alice", "Bertrand", "Camille", "Denis", "Éloïse", "Fabien", "Gaëlle", "Hugo"];
const nameOf = (k) => (k < NAMES.length ? NAMES[k] : `Personnage ${String(k).padStart(5, "0")}`);

function personnages(count) {
  const lines = ["* Personnages"];
  for (let k = 0; k < count; k++) {
    lines.push(`** ${nameOf(k)}`, `- alias: ${nameOf(k).slice(0, 3)}${k}`, `- role: rôle ${k % 7}`, `- description: Une personne du livre, la ${k + 1}e.`);
  }
  return lines.join("\n") + "\n";
}

// A manuscript whose words now and then are the characters' names.
const manuscript = () =>
  generatedManuscript({
    words: 20_000,
    seed: 11,
    paragraphs: 16,
    word: (next) => {
      const draw = next();
      return draw % 97 === 0 ? NAMES[draw % NAMES.length] : draw % 389 === 0 ? nameOf(NAMES.length + (draw % 150)) : ["la", "nuit", "vent", "porte", "mer", "ville", "regard"][draw % 7];
    },
  }).replace(/^\* Chapitre (\d+)$/gm, "* Partie\n** Chapitre $1\nAlice entra.");

async function openings(count) {
  const dir = writeBook("velmora-bench-characters-", { "livre.org": manuscript(), "personnages.org": personnages(count) });
  const app = await App.launch();
  const times = [];
  try {
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]") && !window.__velmoraBook.bookLoading`), "the book", 120000);
    await app.waitFor(() => app.exec(`return window.__velmoraBook.characters.length === arguments[0]`, count), "the characters", 120000);
    for (let k = 0; k < OPENINGS; k++) {
      await app.exec(`window.__velmoraBook.setCurrentView("editor")`);
      await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace")`), "the editor");
      await sleep(1000);
      const took = await app.call("POST", "/execute/sync", {
        args: [],
        script: `const started = performance.now();
         document.querySelector(".sidebar [data-view=characters]").click();
         return new Promise((resolve) => {
           const look = () => {
             if (document.querySelector(".character-list .char-btn") && document.querySelector(".character-detail h3")) {
               ${NEXT_PAINTED_FRAME}.then(() => resolve(performance.now() - started));
             } else setTimeout(look, 0);
           };
           look();
         });`,
      }, 300000);
      times.push(took);
    }
    const drawn = await app.exec(`return document.querySelectorAll(".character-list .char-btn").length`);
    return { times, drawn };
  } finally {
    await app.quit();
  }
}

const few = await openings(FEW);
const many = await openings(MANY);
const show = (count, result) =>
  `${String(count).padStart(6)} characters: median ${median(result.times).toFixed(0)} ms to open (${result.times.map((t) => t.toFixed(0)).join(", ")}), ${result.drawn} rows drawn`;
console.log(show(FEW, few));
console.log(show(MANY, many));
console.log(`ratio ${MANY} / ${FEW}: ${(median(many.times) / median(few.times)).toFixed(2)} (target at most 3)`);
