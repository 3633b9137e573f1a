// One query of the book-wide search over the six Org files of a book whose manuscript holds
// 1,000,000 words, timed in the page, against the plainest search an author could write: each
// line lower-cased and searched with indexOf. Both run over the same lines in the same page,
// alternating, and their medians are compared. The search's lines are split and lower-cased
// once per text (the first query pays it; that cost is printed apart).
import { App } from "../../e2e/harness/webdriver.mjs";
import { generatedManuscript, submitBookFolder, writeBook } from "../support/pages.mjs";

const WORDS = 1_000_000;
const RUNS = Number(process.env.RUNS ?? 15);
// A word of the text, a loose spelling that matches only scattered, and a word that is absent.
const QUERIES = ["Lumière", "fntre", "zéphyrine"];

const makeBook = () =>
  writeBook("velmora-bench-book-", {
    "livre.org": generatedManuscript({ words: WORDS, seed: 11, paragraphs: 200 }),
    "personnages.org": "* Personnages\n** Alice\n",
  });

const MEASURE = `
  const [query, runs] = arguments;
  const book = window.__velmoraBook;
  const { searchBook, searchableFile } = window.__velmoraBookSearch;
  const keys = ["livre", "intrigues", "personnages", "notes_intention", "taches", "glossaire"];
  const texts = keys.map((key) => book.getFileContent(key));
  let started = performance.now();
  const files = keys.map((key, k) => searchableFile(key, key, texts[k]));
  const prepare = performance.now() - started;
  const lines = files.flatMap((file) => file.lines);
  const lowered = files.flatMap((file) => file.lowered);

  const search = [];
  const scan = [];
  const loweredScan = [];
  let hits = 0;
  let found = 0;
  for (let run = 0; run < runs; run++) {
    started = performance.now();
    const kept = keys.map((key, k) => searchableFile(key, key, texts[k]));
    hits = searchBook(query, kept, []).length;
    search.push(performance.now() - started);

    started = performance.now();
    const wanted = query.trim().toLowerCase();
    found = 0;
    for (let i = 0; i < lines.length; i++) if (lines[i].toLowerCase().indexOf(wanted) >= 0) found++;
    scan.push(performance.now() - started);

    // The same scan over lines already lower-cased: the floor of any search of every line.
    started = performance.now();
    let count = 0;
    for (let i = 0; i < lowered.length; i++) if (lowered[i].indexOf(wanted) >= 0) count++;
    loweredScan.push(performance.now() - started);
    if (count !== found) throw new Error("the two scans disagree");
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { prepare, search: median(search), scan: median(scan), loweredScan: median(loweredScan), hits, found, lines: lines.length };`;

const app = await App.launch();
try {
  const dir = makeBook();
  await submitBookFolder(app, dir);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]") && window.__velmoraBook.livreContent.length > 0`), "the book", 120000);

  let worst = 0;
  for (const query of QUERIES) {
    const result = await app.exec(MEASURE, query, RUNS);
    const ratio = result.search / result.scan;
    worst = Math.max(worst, ratio);
    console.log(
      `query ${JSON.stringify(query).padEnd(12)} search ${result.search.toFixed(1).padStart(6)} ms  indexOf scan ${result.scan.toFixed(1).padStart(6)} ms  ratio ${ratio.toFixed(2)}` +
        `  (scan of pre-lowered lines ${result.loweredScan.toFixed(1)} ms, ratio ${(result.search / Math.max(result.loweredScan, 0.1)).toFixed(2)};` +
        ` ${result.hits} hits kept, ${result.found} lines holding it, ${result.lines} lines; first split and lower-casing ${result.prepare.toFixed(1)} ms)`,
    );
  }
  console.log(`worst ratio search / indexOf scan: ${worst.toFixed(2)} (target at most 3)`);
} finally {
  await app.quit();
}
