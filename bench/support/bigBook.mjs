// The generated book the opening and the way-back benchmarks time: chapters of four scenes of
// French prose, 200 characters, 50 plots, each chapter tied to a plot.
const WORDS = ["le", "vent", "soufflait", "sur", "la", "lande", "et", "Jean", "regardait", "Marie", "l'horizon",
  "gris", "où", "naissait", "une", "aube", "incertaine", "pendant", "que", "les", "chiens", "aboyaient"];

/** `count` words in lines of fifteen, starting `start` words into the word list. */
export function prose(count, start) {
  const lines = [];
  for (let written = 0; written < count; ) {
    const n = Math.min(15, count - written);
    const parts = [];
    for (let k = 0; k < n; k++) parts.push(WORDS[(start + written + k) % WORDS.length]);
    lines.push(parts.join(" "));
    written += n;
  }
  return lines;
}

/** The book's files by name, in the order the book opens them; about 2,000 words a chapter. */
export function bigBookFiles(chapters) {
  const livre = ["#+title: Le Grand Livre", ""];
  for (let chapter = 1; chapter <= chapters; chapter++) {
    livre.push(`* Chapitre ${chapter}`, ":PROPERTIES:", `:INTRIGUES: p${chapter % 50}`, ":END:");
    for (let scene = 1; scene <= 4; scene++) livre.push(`** Scène ${chapter}.${scene} :nuit:`, ...prose(495, chapter * scene), "");
  }
  const personnages = ["* Personnages"];
  for (let i = 1; i <= 200; i++) {
    personnages.push(`** Personnage ${i}`, `- Rôle: rôle ${i}`, `- Alias: P${i}`, `- Description: ${prose(40, i).join(" ")}`, "");
  }
  const intrigues = ["* Intrigues"];
  for (let i = 1; i <= 50; i++) intrigues.push(`** Intrigue ${i} :${i}-${i + 3}:`, ":PROPERTIES:", `:ID: p${i}`, ":END:", ...prose(60, i), "");
  return {
    "livre.org": livre.join("\n") + "\n",
    "personnages.org": personnages.join("\n") + "\n",
    "intrigues.org": intrigues.join("\n") + "\n",
    "notes_intention.org": prose(2000, 3).join("\n") + "\n",
    "taches.org": "* Tâches\n** TODO Relire\n",
    "glossaire.org": "* Glossaire\n** Lande\nUne plaine.\n",
    "book_meta.org": "* Objectifs\n",
  };
}
