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
// Both figures are taken the same way, once memory has settled: after the autosave and the
// preview's parse have had time to end, the memory is sampled every second until its lowest has
// not fallen for a while. When the engine collects and hands pages back is its own choice, so a
// single sample, or a fixed few, measured its garbage as much as what is kept; the settled figure
// is what the processes come back to. A figure that never settles within the limit is said so.
const SETTLE_MS = 10000;
const SAMPLE_GAP_MS = 1000;
// The lowest must have stayed within this of itself for this many samples in a row.
const STEADY_SAMPLES = 20;
const STEADY_KIB = 2048;
const MAX_SAMPLES = 240;

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

// The application and its WebKit processes; the programs it runs now and then (the grammar
// checker on the typed paragraphs) come and go with their own memory, which is not the page's.
const appAndWebKit = (pid) => processTreeOf(pid).filter((child) => child === pid || processName(child).startsWith("WebKit"));

async function settledMemory(app) {
  await sleep(SETTLE_MS);
  let lowest = Infinity;
  let steady = 0;
  let samples = 0;
  let names = "";
  while (steady < STEADY_SAMPLES && samples < MAX_SAMPLES) {
    const pids = appAndWebKit(app.pid);
    const kib = pssOf(pids);
    samples++;
    if (kib < lowest - STEADY_KIB) steady = 0;
    else steady++;
    if (kib <= lowest) names = pids.map((pid) => `${processName(pid)} ${mib(pssOf([pid]))}`).sort().join(", ");
    lowest = Math.min(lowest, kib);
    await sleep(SAMPLE_GAP_MS);
  }
  return { kib: lowest, samples, settled: steady >= STEADY_SAMPLES, names };
}

const described = (memory) =>
  `${mib(memory.kib)} (${memory.settled ? "settled" : "NOT settled"} after ${memory.samples} samples; ${memory.names})`;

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
    console.log(`memory of the processes once open: ${described(opened)}`);
    console.log(`memory of the processes after the keys: ${described(after)}`);
    console.log(`memory ratio after the keys / once open: ${(after.kib / opened.kib).toFixed(2)} (target at most 1.2)`);
  } finally {
    await app.quit();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
