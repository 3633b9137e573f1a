// Cutting a 1,000,000-word manuscript into translation units with their hashes, in the page,
// against the anchor of splitting the same text into lines, measured in the same run (median
// of several runs each). Then the translations view shown, the manuscript edited in one
// chapter, the view shown again: the characters hashed anew, against the edited section's size.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, findElement, tempFolder } from "../../e2e/harness/webdriver.mjs";

const WORDS = 1_000_000;
const RUNS = Number(process.env.RUNS ?? 7);
const VOCABULARY = "le la les un une des pluie vent nuit ville rue porte fenêtre lumière ombre silence voix regard main temps jour matin soir mer ciel route maison".split(" ");

function manuscript() {
  const lines = ["#+title: Benchmark", "#+LANGUAGE: fr", ""];
  let words = 0;
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let chapter = 1; words < WORDS; chapter++) {
    lines.push(`* Chapitre ${chapter}`, ":PROPERTIES:", `:ID: ch${chapter}`, ":END:");
    for (let scene = 1; scene <= 10 && words < WORDS; scene++) {
      lines.push(`** Scène ${scene}`);
      for (let paragraph = 0; paragraph < 20 && words < WORDS; paragraph++) {
        const sentence = [];
        for (let w = 0; w < 125; w++) sentence.push(VOCABULARY[next() % VOCABULARY.length]);
        words += sentence.length;
        lines.push(sentence.join(" ") + ".", "");
      }
    }
  }
  return lines.join("\n") + "\n";
}

function makeBook() {
  const dir = join(tempFolder("velmora-bench-book-"), "roman");
  mkdirSync(dir, { recursive: true });
  const files = {
    "livre.org": manuscript(),
    "intrigues.org": "* Intrigues\n",
    "personnages.org": "* Personnages\n",
    "notes_intention.org": "Notes.\n",
    "taches.org": "* Tâches\n",
    "glossaire.org": "* Glossaire\n",
    "book_meta.org": "* Objectifs\n",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function showTranslations(app) {
  const started = Date.now();
  await app.exec(`window.__velmoraBook.setCurrentView("translations")`);
  await app.waitFor(() => app.exec(`return document.querySelectorAll(".trad-unit-row, .trad-empty").length > 0 || !!document.querySelector(".trad-new-select")`), "the translations view", 120000);
  return Date.now() - started;
}

async function main() {
  const dir = makeBook();
  const app = await App.launch();
  try {
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener .path-field input")`), "the start screen");
    const input = await findElement(app, ".book-opener .path-field input");
    await app.call("POST", `/element/${input}/value`, { text: dir });
    await app.exec(`document.querySelector(".book-opener input").closest("section").querySelector("button.btn.primary").click()`);
    await app.waitFor(() => app.exec(`return window.__velmoraBook?.livreContent.length > 1000000`), "the manuscript", 120000);
    // The view's module is loaded with the application; showing it once makes sure of it.
    await showTranslations(app);

    const times = await app.exec(
      `const text = window.__velmoraBook.livreContent;
       const { splitSourceUnits } = window.__velmoraTranslationUnits;
       const lines = [], units = [];
       let count = 0;
       for (let i = 0; i < arguments[0]; i++) {
         let start = performance.now();
         count += text.split("\\n").length;
         lines.push(performance.now() - start);
         start = performance.now();
         count += splitSourceUnits(text).length;
         units.push(performance.now() - start);
       }
       return { lines, units, count, chars: text.length };`,
      RUNS,
    );
    const lines = median(times.lines);
    const units = median(times.units);
    console.log(`manuscript: ${WORDS} words, ${times.chars} characters`);
    console.log(`split into lines (anchor): median ${lines.toFixed(1)} ms`);
    console.log(`units and hashes:          median ${units.toFixed(1)} ms`);
    console.log(`ratio units / lines: ${(units / lines).toFixed(2)} (limit 10)`);

    // Shown, edited in one chapter, shown again.
    const livrePath = await app.exec(`return window.__velmoraBook.project.files.livre`);
    const hashed = () => app.exec(`return window.__velmoraTranslationUnits.sectionHashes.get(arguments[0])?.hashedChars ?? 0`, livrePath);
    await app.exec(`window.__velmoraBook.setCurrentView("editor")`);
    await showTranslations(app);
    const before = await hashed();
    await app.exec(`window.__velmoraBook.setCurrentView("editor")`);
    const section = await app.exec(
      `const book = window.__velmoraBook;
       book.setScopedHeadingLine(null);
       const text = book.content;
       const at = text.indexOf("* Chapitre 20\\n");
       const scene = text.indexOf("** Scène 3\\n", at);
       const end = text.indexOf("\\n** Scène 4\\n", scene);
       const edited = text.slice(0, scene + 12) + "Ajouté. " + text.slice(scene + 12);
       book.setContent(edited);
       return end + "Ajouté. ".length - scene;`,
    );
    const reopen = await showTranslations(app);
    const again = (await hashed()) - before;
    console.log(`view shown again after one edited section: ${again} characters hashed anew (edited section ${section}, whole book ${times.chars}), ${reopen} ms to show`);
    console.log(`ratio hashed anew / whole book: ${(again / times.chars).toFixed(4)}`);
  } finally {
    await app.quit();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
