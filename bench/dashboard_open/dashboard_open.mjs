// Opening the dashboard of a generated book of 1,000,000 words with 200 characters, 2,000
// writing-log rows and 1,000 commit rows. In the page, in one run, it times the dashboard's
// own computation (character graph, word frequencies, statistics) against one word count of
// the same manuscript, and the same computation with 20 characters instead of 200: the number
// of characters must not multiply the cost. Prints medians and the two ratios.
import { App, findElement } from "../../e2e/harness/webdriver.mjs";
import { generatedManuscript, median, submitBookFolder, writeBook } from "../support/pages.mjs";

const WORDS = 1_000_000;
const CHARACTERS = 200;
const LOG_ROWS = 2000;
const COMMIT_ROWS = 1000;
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const HOUR = 3_600_000;

const VOCABULARY =
  "le la les un une des pluie vent nuit ville rue porte fenêtre lumière ombre silence voix regard main temps jour matin soir mer ciel route maison l’homme aujourd'hui".split(" ");
const NAMES = Array.from({ length: CHARACTERS }, (_, k) => `Perso${String.fromCharCode(65 + (k % 26))}${k}`);

// Chapters with a word goal; one word in sixty is a character's name.
const manuscript = () =>
  generatedManuscript({
    words: WORDS,
    seed: 11,
    paragraphs: 40,
    chapter: (n) => [`** Chapitre ${n}`, ":PROPERTIES:", ":WORD_GOAL: 5000", ":END:"],
    word: (next) => (next() % 60 === 0 ? NAMES[next() % CHARACTERS] : VOCABULARY[next() % VOCABULARY.length]),
  });

function makeBook() {
  const now = Date.now();
  const log = Array.from({ length: LOG_ROWS }, (_, k) => `${new Date(now - (LOG_ROWS - k) * 5 * HOUR).toISOString()};${k * 500};${k};${CHARACTERS};10;${k};900`);
  const commits = Array.from(
    { length: COMMIT_ROWS },
    (_, k) => `${new Date(now - (COMMIT_ROWS - k) * 9 * HOUR).toISOString()};${k.toString(16).padStart(40, "0")};${k * 1000};12;3`,
  );
  return writeBook("velmora-bench-book-", {
    "livre.org": manuscript(),
    "intrigues.org": "* Intrigues\n" + Array.from({ length: 20 }, (_, k) => `** Intrigue ${k} ${k}-${k + 5}\n`).join(""),
    "personnages.org": "* Personnages\n" + NAMES.map((name) => `** ${name}\n- alias: ${name}ette\n`).join(""),
    "book_meta.org": "* Objectifs généraux\n:PROPERTIES:\n:TOTAL_WORD_GOAL: 1500000\n:END:\n",
    "suivi_livre.csv": log.join("\n") + "\n",
    "suivi_git.csv": "# date;commit;mots;ajouts;suppressions\n" + commits.join("\n") + "\n",
  });
}

// Runs in the page: rounds alternate the word count and the two computations so that all meet
// the same moments of the machine's load.
const MEASURE = `
  const book = window.__velmoraBook;
  const { computeDashboard, countWords } = window.__velmoraDashboardMeasure;
  const livre = book.livreContent;
  const few = book.characters.slice(0, 20);
  const run = (characters) =>
    computeDashboard(livre, characters, book.project.path, [...book.suiviEntries], [...book.gitSuiviEntries], book.wordCount, 1500000);
  const times = { count: [], dashboard: [], fewCharacters: [] };
  for (let round = 0; round < arguments[0]; round++) {
    let t = performance.now(); countWords(livre); times.count.push(performance.now() - t);
    // New log arrays each round: the statistics may not reuse an earlier round's merge.
    t = performance.now(); run(book.characters); times.dashboard.push(performance.now() - t);
    t = performance.now(); run(few); times.fewCharacters.push(performance.now() - t);
  }
  // The same work piece by piece, to show where the time goes.
  const part = (f) => { const t = performance.now(); f(); return performance.now() - t; };
  const { characterGraph, wordFrequency } = window.__velmoraDashboardMeasure.parts;
  const parts = { graph: [], frequencies: [], statistics: [] };
  for (let round = 0; round < arguments[0]; round++) {
    parts.graph.push(part(() => characterGraph(livre, book.characters, book.project.path)));
    parts.frequencies.push(part(() => wordFrequency(livre, 30)));
    parts.statistics.push(part(() => computeDashboard("", [], "", [...book.suiviEntries], [...book.gitSuiviEntries], book.wordCount, 1500000)));
  }
  return { times, parts, characters: book.characters.length, words: countWords(livre), rows: [book.suiviEntries.length, book.gitSuiviEntries.length] };`;

const dir = makeBook();
const app = await App.launch();
try {
  await submitBookFolder(app, dir);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]")`), "the editor view", 120000);
  await app.waitFor(() => app.exec(`return (window.__velmoraBook?.wordCount ?? 0) > 0 && window.__velmoraBook.gitSuiviEntries.length > 0`), "the counts", 60000);

  // Opening the dashboard as the author does, from the sidebar, timed to its graph drawn.
  const started = Date.now();
  const button = await findElement(app, `.sidebar [data-view="dashboard"]`);
  await app.call("POST", `/element/${button}/click`, {});
  await app.waitFor(() => app.exec(`return document.querySelectorAll(".char-graph-node").length > 0`), "the dashboard", 120000);
  const openMs = Date.now() - started;

  const result = await app.call("POST", "/execute/sync", { script: MEASURE, args: [ROUNDS] }, 600000);
  const count = median(result.times.count);
  const dashboard = median(result.times.dashboard);
  const few = median(result.times.fewCharacters);
  console.log(`book: ${result.words} words, ${result.characters} characters, ${result.rows[0]} log rows, ${result.rows[1]} commit rows`);
  console.log(`one countWords pass:                      p50 ${count.toFixed(1)} ms`);
  console.log(`dashboard computation (200 characters):   p50 ${dashboard.toFixed(1)} ms`);
  console.log(`dashboard computation (20 characters):    p50 ${few.toFixed(1)} ms`);
  console.log(`  of which: ${Object.entries(result.parts).map(([name, values]) => `${name} ${median(values).toFixed(1)} ms`).join(", ")}`);
  console.log(`dashboard opened from the sidebar to its graph drawn: ${openMs} ms (wall clock, includes drawing)`);
  console.log(`ratio dashboard / countWords: ${(dashboard / count).toFixed(2)} (target <= 5)`);
  console.log(`ratio 200 / 20 characters:    ${(dashboard / few).toFixed(2)} (target ~1)`);
} finally {
  await app.quit();
}
