// Merges the author's change into a book another program changed meanwhile, three ways at a
// time, and prints each merge's time as a ratio to `git merge-file` on the same three texts,
// the anchor, measured in the same run; then the longest single merge seen.
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const merge = await import(pathToFileURL(process.argv[2]).href);
const folder = process.argv[3];

const WORDS = ["le", "vent", "soufflait", "sur", "la", "lande", "et", "Jean", "regardait", "Marie", "l'horizon", "gris"];
/** Short paragraphs, each on one line, separated by blank lines: what degenerates a plain LCS. */
function paragraphs(count, tag) {
  const lines = [];
  for (let k = 0; k < count; k++) {
    const words = [];
    for (let w = 0; w < 8 + (k % 5); w++) words.push(WORDS[(k * 7 + w * 3) % WORDS.length]);
    lines.push(`${tag} ${k} ${words.join(" ")}.`, "");
  }
  return lines;
}

const book = paragraphs(6000, "Paragraphe");
const pasted = paragraphs(3000, "Collé");
const middle = 6000; // the 3,000th paragraph's line
const changed = 2 * 1200; // a paragraph well before the paste
const changedLine = book[changed].replace(/ \S+\.$/, " changé.");
const withWord = (lines, at, line) => lines.map((l, k) => (k === at ? line : l));
const join_ = (lines) => lines.join("\n");

const scenarios = [
  {
    name: "paste on disk, a word changed here",
    base: book,
    mine: withWord(book, changed, changedLine),
    theirs: [...book.slice(0, middle), ...pasted, ...book.slice(middle)],
  },
  {
    name: "paste and a word changed on disk, a word here",
    base: book,
    mine: withWord(book, changed, changedLine),
    theirs: withWord([...book.slice(0, middle), ...pasted, ...book.slice(middle)], middle + pasted.length + 2 * 1000, "Paragraphe changé sur le disque."),
  },
];

let longest = 0;
/** The fastest of many runs (other work on the machine only ever makes a run slower); every run counts for the longest. */
function fastest(fn, runs, track) {
  let best = Infinity;
  for (let k = 0; k < runs; k++) {
    const start = process.hrtime.bigint();
    fn();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    best = Math.min(best, ms);
    if (track) longest = Math.max(longest, ms);
  }
  return best;
}

const RUNS = 31;
let sink = 0;
console.log(`book: ${book.length} lines (6,000 paragraphs and blank lines), paste: ${pasted.length} lines`);
for (const scenario of scenarios) {
  const texts = { base: join_(scenario.base), mine: join_(scenario.mine), theirs: join_(scenario.theirs) };
  for (const [name, text] of Object.entries(texts)) writeFileSync(join(folder, name), text);
  const gitMerge = () => spawnSync("git", ["merge-file", "-p", join(folder, "mine"), join(folder, "base"), join(folder, "theirs")], { encoding: "utf8", maxBuffer: 1 << 28 });
  const expected = gitMerge();
  if (expected.status !== 0) {
    console.error(`git merge-file found ${expected.status} conflicts in "${scenario.name}"`);
    process.exit(1);
  }
  const merged = merge.mergeLines(texts.base, texts.mine, texts.theirs);
  if (!merged.ok || merged.text !== expected.stdout) {
    console.error(`the merge differs from git merge-file's in "${scenario.name}"`);
    process.exit(1);
  }
  if (texts.mine === texts.base) throw new Error("the author changed nothing");
  const hunks = [{ start: changed, end: changed + 1, lines: [changedLine] }];
  const anchor = fastest(() => (sink += gitMerge().stdout.length), RUNS, false);
  const rebaseTime = fastest(() => (sink += merge.rebase(scenario.base, hunks, scenario.theirs, "hold").lines.length), RUNS, true);
  const mergeTime = fastest(() => (sink += merge.mergeLines(texts.base, texts.mine, texts.theirs).text.length), RUNS, true);
  console.log(`${scenario.name}: anchor git merge-file -p ${anchor.toFixed(2)} ms`);
  console.log(`  ${"rebase (hunks)".padEnd(28)} ratio ${(rebaseTime / anchor).toFixed(2)} (target at most 5)`);
  console.log(`  ${"mergeLines (texts)".padEnd(28)} ratio ${(mergeTime / anchor).toFixed(2)} (target at most 5)`);
}
// No text can make a merge take seconds: two unrelated texts of 20,000 lines over four
// distinct lines, where the line search gives up at its cap.
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) >> 16) & 3;
const noise = (count) => Array.from({ length: count }, () => ["", "* * *", ":END:", "-"][random()]);
const noiseBase = noise(20000);
const noiseTheirs = noise(20000);
const worst = fastest(() => (sink += merge.rebase(noiseBase, [{ start: 10, end: 11, lines: ["changé"] }], noiseTheirs, "mine").lines.length), 5, true);
console.log(`unrelated texts of few distinct lines: rebase ${worst.toFixed(1)} ms`);
console.log(`longest single merge, first runs included: ${longest.toFixed(1)} ms (target under 100)`);
if (sink === 0) console.log("");
