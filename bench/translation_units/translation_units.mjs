// Cutting a 1,000,000-word manuscript into translation units with their hashes, in the page,
// against the anchor of splitting the same text into lines, measured in the same run (median
// of several runs each). Then the translations view shown, the manuscript edited in one
// chapter, the view shown again: the characters hashed anew, against the edited section's size.
import { App } from "../../e2e/harness/webdriver.mjs";
import { generatedManuscript, median, submitBookFolder, writeBook } from "../support/pages.mjs";

const WORDS = 1_000_000;
const RUNS = Number(process.env.RUNS ?? 7);
/** Each timed sample lasts at least this long, in passes of the work timed. */
const SAMPLE_MS = Number(process.env.SAMPLE_MS ?? 200);

// Chapters with an identifier, as a translated book's are, in scenes.
const makeBook = () =>
  writeBook("velmora-bench-book-", {
    "livre.org": generatedManuscript({
      words: WORDS,
      seed: 7,
      scenes: 10,
      paragraphs: 20,
      head: ["#+title: Benchmark", "#+LANGUAGE: fr", ""],
      chapter: (n) => [`* Chapitre ${n}`, ":PROPERTIES:", `:ID: ch${n}`, ":END:"],
    }),
  });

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
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return window.__velmoraBook?.livreContent.length > 1000000`), "the manuscript", 120000);
    // The view's module is loaded with the application; showing it once makes sure of it.
    await showTranslations(app);

    // The page's clock counts whole milliseconds, and splitting into lines takes about one:
    // each sample times as many passes as fill SAMPLE_MS, so that both figures stand far above
    // the clock's step, and gives the time of one pass.
    const times = await app.exec(
      `const text = window.__velmoraBook.livreContent;
       const { splitSourceUnits } = window.__velmoraTranslationUnits;
       const [runs, sampleMs] = arguments;
       let count = 0;
       const perPass = (work) => {
         const start = performance.now();
         let passes = 0;
         let elapsed = 0;
         do {
           count += work();
           passes++;
           elapsed = performance.now() - start;
         } while (elapsed < sampleMs);
         return { ms: elapsed / passes, passes };
       };
       const lines = [], units = [];
       for (let i = 0; i < runs; i++) {
         lines.push(perPass(() => text.split("\\n").length));
         units.push(perPass(() => splitSourceUnits(text).length));
       }
       return { lines, units, count, chars: text.length };`,
      RUNS,
      SAMPLE_MS,
    );
    const lines = median(times.lines.map((sample) => sample.ms));
    const units = median(times.units.map((sample) => sample.ms));
    const passes = (samples) => samples.map((sample) => sample.passes).join(",");
    console.log(`manuscript: ${WORDS} words, ${times.chars} characters`);
    console.log(`split into lines (anchor): median ${lines.toFixed(2)} ms a pass (passes per ${SAMPLE_MS} ms sample: ${passes(times.lines)})`);
    console.log(`units and hashes:          median ${units.toFixed(2)} ms a pass (passes per ${SAMPLE_MS} ms sample: ${passes(times.units)})`);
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
