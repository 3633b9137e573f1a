// Parses a generated manuscript of 1,000,000 words (500 chapters, 2,000 sections) with the Org
// model and prints each parse's time as a ratio to splitting the same text into lines, the
// anchor, measured in the same run.
import { pathToFileURL } from "node:url";

const org = await import(pathToFileURL(process.argv[2]).href);

const WORDS = ["le", "vent", "soufflait", "sur", "la", "lande", "et", "Jean", "regardait", "Marie", "l'horizon",
  "gris", "où", "naissait", "une", "aube", "incertaine", "pendant", "que", "les", "chiens", "aboyaient"];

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

function median(fn, runs) {
  for (let k = 0; k < 3; k++) fn();
  const times = [];
  for (let k = 0; k < runs; k++) {
    const start = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

let sink = 0;
const RUNS = 15;
const cases = [
  ["parseSections + flattenSections", () => (sink += org.flattenSections(org.parseSections(text)).length)],
  ["parseCharacters", () => (sink += org.parseCharacters(text).length)],
  ["parsePlotArcs", () => (sink += org.parsePlotArcs(text).length)],
  ["parseGlossary", () => (sink += org.parseGlossary(text).length)],
  ["readGoals", () => (sink += Object.keys(org.readGoals(org.BOOK_META_TEMPLATE, text).sectionGoals).length)],
  ["countWords", () => (sink += org.countWords(text))],
  ["repairAllHeadingTags", () => (sink += org.repairAllHeadingTags(text).fixedCount)],
];
const anchor = median(() => (sink += text.split("\n").length), RUNS);
console.log(`text: ${(text.length / 1e6).toFixed(1)} M characters, ${text.split("\n").length} lines, ${sections.length} sections, ${wordCount} words`);
console.log(`anchor split into lines: ${anchor.toFixed(2)} ms`);
let outlineAndRecords = 0;
for (const [name, fn] of cases) {
  const time = median(fn, RUNS);
  if (name.startsWith("parse")) outlineAndRecords += time;
  console.log(`${name.padEnd(32)} ratio ${(time / anchor).toFixed(2)}`);
}
console.log(`${"outline and all records".padEnd(32)} ratio ${(outlineAndRecords / anchor).toFixed(2)} (target at most 8)`);
if (sink === 0) console.log("");
