// What the page benchmarks share: a generated manuscript, a book folder written around it, the
// book opened from the start screen, and the few statistics they print.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tempFolder } from "../../e2e/harness/webdriver.mjs";
import { submitBookFolder } from "../../e2e/harness/books.mjs";

export { submitBookFolder };

export const VOCABULARY = "le la les un une des pluie vent nuit ville rue porte fenêtre lumière ombre silence voix regard main temps jour matin soir mer ciel route maison".split(" ");

// Paragraphs of 125 words drawn from a fixed pseudo-random sequence (the same book every run),
// in chapters, and in scenes of `paragraphs` paragraphs when `scenes` is given, until `words`.
// `chapter` gives a chapter's heading lines; `word` draws one word from the sequence.
export function generatedManuscript({
  words,
  seed,
  paragraphs,
  scenes = 0,
  head = ["#+title: Benchmark"],
  chapter = (n) => [`* Chapitre ${n}`],
  word = (next) => VOCABULARY[next() % VOCABULARY.length],
}) {
  const lines = [...head];
  let written = 0;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const addParagraphs = () => {
    for (let paragraph = 0; paragraph < paragraphs && written < words; paragraph++) {
      const sentence = [];
      for (let w = 0; w < 125; w++) sentence.push(word(next));
      written += sentence.length;
      lines.push(sentence.join(" ") + ".", "");
    }
  };
  for (let n = 1; written < words; n++) {
    lines.push(...chapter(n));
    if (scenes === 0) addParagraphs();
    for (let scene = 1; scene <= scenes && written < words; scene++) {
      lines.push(`** Scène ${scene}`);
      addParagraphs();
    }
  }
  return lines.join("\n") + "\n";
}

const BOOK_FILES = {
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n",
  "notes_intention.org": "Notes.\n",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
};

// A book folder "roman" under a fresh temporary folder named from `prefix`: the six Org files
// with plain contents, `files` (livre.org at least) written over them.
export function writeBook(prefix, files) {
  const dir = join(tempFolder(prefix), "roman");
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries({ ...BOOK_FILES, ...files })) writeFileSync(join(dir, name), text);
  return dir;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

/** The label, count, p50 and p95 of a list of timings. */
export function summary(label, samples) {
  return { label, n: samples.length, p50: percentile(samples, 50), p95: percentile(samples, 95) };
}

// The editor view opens with the preview alone: the options row shows the source editor. Shown
// again after another view, the editor view is as it was left, its source editor included.
export async function showSourceEditor(app) {
  await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]")`), "the editor view", 120000);
  if (await app.exec(`return !!document.querySelector(".org-editor .cm-content")`)) return;
  if (!(await app.exec(`return !!document.querySelector(".editor-options-row")`))) {
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    await sleep(200);
  }
  await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
}

// Puts the source editor's caret at the end of a paragraph in the middle of what it shows.
export async function caretInMiddle(app) {
  await app.exec(`
    const view = document.querySelector(".org-editor .cm-content").cmTile.root.view;
    const doc = view.state.doc;
    let line = doc.line(Math.max(1, Math.floor(doc.lines / 2)));
    while (line.number < doc.lines && line.length < 10) line = doc.line(line.number + 1);
    view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
    view.focus();`);
  await sleep(1500);
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A page script's promise of the next painted frame: a task queued from the next animation
// frame runs once that frame is painted.
export const NEXT_PAINTED_FRAME = `new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  }))`;

// Each key press is timed from the event's creation to the first frame painted after it
// (a task queued from the next animation frame runs once that frame is painted).
export const INSTALL_KEYSTROKE_PROBE = `
  window.__keystrokes = [];
  if (!window.__probe) {
    window.__probe = true;
    window.addEventListener("keydown", (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__keystrokes.push(performance.now() - start);
        channel.port2.postMessage(0);
      });
    }, true);
  }`;
