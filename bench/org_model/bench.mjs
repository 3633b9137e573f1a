// Parses a generated manuscript of 1,000,000 words (500 chapters, 2,000 sections) with the Org
// model and prints each parse's time as a ratio to splitting the same text into lines, the
// anchor, measured in the same run.
import { pathToFileURL } from "node:url";

const org = await import(pathToFileURL(process.argv[2]).href);

// Prose with what makes parsing slower: hyphens, colons and asterisks inside lines.
const WORDS = ["le", "vent", "soufflait", "sur", "la", "lande", "et", "Jean", "regardait", "Marie", "l'horizon",
  "gris", "où", "naissait", "une", "aube", "incertaine", "rendez-vous", ":", "*vite*", "les", "chiens", "aboyaient"];

function generateLivre() {
  const lines = ["#+title: Livre", "#+author: Auteur", ""];
  let word = 0;
  const paragraph = (count) => {
    // wrapped prose: lines of fifteen words
    for (let written = 0; written < count; ) {
      const n = Math.min(15, count - written);
      const parts = [];
      for (let k = 0; k < n; k++) parts.push(WORDS[word++ % WORDS.length]);
      lines.push(parts.join(" "));
      written += n;
    }
    lines.push("");
  };
  for (let chapter = 1; chapter <= 500; chapter++) {
    lines.push(`** Chapitre ${chapter} : Le titre du chapitre :title:`);
    lines.push(":PROPERTIES:", `:INTRIGUES: p${chapter % 7}, p${chapter % 5}`, ":INTRIGUES_TITRES: Vengeance; Amour", `:WORD_GOAL: ${2000 + chapter}`, ":END:");
    lines.push("- note: une ligne de liste qui ressemble à un champ");
    paragraph(200);
    for (let section = 1; section <= 3; section++) {
      lines.push(`*** Scène ${chapter}.${section} :nuit:`);
      for (let p = 0; p < 4; p++) paragraph(150);
      if (section === 2) lines.push("#+BEGIN_COMMENT", "* pas un titre", "#+END_COMMENT");
    }
  }
  return lines.join("\n") + "\n";
}

const text = generateLivre();
const sections = org.flattenSections(org.parseSections(text));
const wordCount = org.countWords(text);
if (sections.length !== 2000 || Math.abs(wordCount - 1_000_000) > 60_000) {
  console.error(`generated manuscript is off: ${sections.length} sections, ${wordCount} words`);
  process.exit(1);
}

// The fastest of many runs: the machine may be busy with other work, and other work only ever
// makes a run slower.
function fastest(fn, runs) {
  for (let k = 0; k < 3; k++) fn();
  let best = Infinity;
  for (let k = 0; k < runs; k++) {
    const start = process.hrtime.bigint();
    fn();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return best;
}

let sink = 0;
const RUNS = 31;
// Two texts that differ, used in turns, so that no measured call finds the line index of the
// text it parses already built by the call before.
const texts = [text, text + "Fin.\n"];
let turn = 0;
const next = () => texts[turn++ & 1];
const cases = [
  ["parseSections + flattenSections", (t) => (sink += org.flattenSections(org.parseSections(t)).length)],
  ["parseCharacters", (t) => (sink += org.parseCharacters(t).length)],
  ["parsePlotArcs", (t) => (sink += org.parsePlotArcs(t).length)],
  ["parseGlossary", (t) => (sink += org.parseGlossary(t).length)],
  ["readGoals", (t) => (sink += Object.keys(org.readGoals(org.BOOK_META_TEMPLATE, t).sectionGoals).length)],
  ["countWords", (t) => (sink += org.countWords(t))],
  ["repairAllHeadingTags", (t) => (sink += org.repairAllHeadingTags(t).fixedCount)],
];
// What the book context does after a change: the outline and every record of one new text.
const outlineAndRecords = (t) => {
  sink += org.flattenSections(org.parseSections(t)).length;
  sink += org.parseCharacters(t).length + org.parsePlotArcs(t).length + org.parseGlossary(t).length;
};

const anchor = fastest(() => (sink += next().split("\n").length), RUNS);
console.log(`text: ${(text.length / 1e6).toFixed(1)} M characters, ${text.split("\n").length} lines, ${sections.length} sections, ${wordCount} words`);
console.log(`anchor split into lines: ${anchor.toFixed(2)} ms`);
for (const [name, fn] of cases) {
  const time = fastest(() => fn(next()), RUNS);
  console.log(`${name.padEnd(32)} ratio ${(time / anchor).toFixed(2)}`);
}
const total = fastest(() => outlineAndRecords(next()), RUNS);
console.log(`${"outline and all records".padEnd(32)} ratio ${(total / anchor).toFixed(2)} (target at most 8)`);
if (sink === 0) console.log("");
