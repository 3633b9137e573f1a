// Memory of the application's processes (the application and its WebKit processes, shared pages
// counted once) with an 800,000-word manuscript shown whole in the editor view, source editor
// and preview: after 200 keys typed one at a time all over the text, against after opening it.
// Whatever an edit keeps must not grow with the book: the ratio stays near 1.
import { App } from "../../e2e/harness/webdriver.mjs";
import { processName, processTreeOf, pssOf } from "../../e2e/harness/processes.mjs";
import { generatedManuscript, showSourceEditor, sleep, submitBookFolder, writeBook } from "../support/pages.mjs";

const WORDS = 800_000;
const KEYS = Number(process.env.KEYS ?? 200);
// Longer than an undo step's pause: every key is a step of its own, as when the author moves on.
const KEY_GAP_MS = 1100;
// Time for the autosave and the preview's parse to end; then the memory is sampled a while, and
// the lowest sample is what the processes come back to once the engine has collected (when it
// does is its own choice: a single sample measured its garbage as much as what is kept).
const SETTLE_MS = 10000;
const SAMPLES = 15;
const SAMPLE_GAP_MS = 2000;

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

// The application and its WebKit processes; the programs it runs now and then (the grammar
// checker on the typed paragraphs) come and go with their own memory, which is not the page's.
const appAndWebKit = (pid) => processTreeOf(pid).filter((child) => child === pid || processName(child).startsWith("WebKit"));

async function settledMemory(app) {
  await sleep(SETTLE_MS);
  let lowest = Infinity;
  for (let k = 0; k < SAMPLES; k++) {
    lowest = Math.min(lowest, pssOf(appAndWebKit(app.pid)));
    await sleep(SAMPLE_GAP_MS);
  }
  return lowest;
}

async function main() {
  const dir = writeBook("velmora-bench-memory-", {
    "livre.org": generatedManuscript({ words: WORDS, seed: 11, scenes: 10, paragraphs: 20 }),
  });
  const app = await App.launch();
  try {
    await submitBookFolder(app, dir);
    await showSourceEditor(app);
    await app.exec(`[...document.querySelectorAll(".editor-workspace button")].find((b) => b.textContent.trim() === "Tout le livre").click()`);
    await app.waitFor(
      () => app.exec(`return document.querySelector(".org-editor .cm-content").cmTile.root.view.state.doc.length > 4000000`),
      "the whole manuscript in the editor",
      60000,
    );
    const opened = await settledMemory(app);
    const lines = await app.exec(`return document.querySelector(".org-editor .cm-content").cmTile.root.view.state.doc.lines`);

    const started = Date.now();
    for (let k = 0; k < KEYS; k++) {
      // The caret at the end of a line a little further on each time, then one real key.
      await app.exec(
        `const view = document.querySelector(".org-editor .cm-content").cmTile.root.view;
         const line = view.state.doc.line(arguments[0]);
         view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
         view.focus();`,
        Math.max(1, Math.floor(((k + 0.5) * lines) / KEYS)),
      );
      const key = "abcdefghij"[k % 10];
      await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }] });
      await sleep(KEY_GAP_MS);
    }
    const seconds = (Date.now() - started) / 1000;
    const typed = await app.exec(`return window.__velmoraBook.livreContent.length`);
    const after = await settledMemory(app);
    console.log(`manuscript of ${WORDS} words, ${lines} lines, shown whole; ${KEYS} keys in ${seconds.toFixed(0)} s (text now ${typed} characters)`);
    console.log(`memory of the processes: ${mib(opened)} once open, ${mib(after)} after the keys`);
    console.log(`memory ratio after the keys / once open: ${(after / opened).toFixed(2)} (target at most 1.2)`);
  } finally {
    await app.quit();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
