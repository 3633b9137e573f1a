// Keystroke to painted frame in the editor view (source editor and live preview) of a generated
// manuscript of 1,000,000 words, scoped to one chapter, with automatic grammar checking on and
// off. Checking on means Grammalecte runs at each pause and its marks and highlights are drawn
// while the author goes on typing. Rounds alternate between the two so that both meet the same
// moments of the machine's load. Prints p50 and p95 of each and the ratio of the p95s.
import { App, findElement } from "../../e2e/harness/webdriver.mjs";
import {
  caretInMiddle,
  generatedManuscript,
  INSTALL_KEYSTROKE_PROBE as INSTALL_PROBE,
  sleep,
  summary,
  writeBook,
} from "../support/pages.mjs";

const WORDS = 1_000_000;
const ROUNDS = Number(process.env.ROUNDS ?? 4);
const BURSTS = 3;
const KEYS_PER_BURST = 16;
const KEY_GAP_MS = 70;
// Pauses after each burst: long enough for a check to start (2.5 s), some short enough that
// the next burst meets its answer, some long enough for the marks to be drawn first.
const PAUSES_MS = (process.env.PAUSES ?? "2800,4500,2800").split(",").map(Number);
const makeBook = () =>
  writeBook("velmora-bench-book-", {
    "livre.org": generatedManuscript({ words: WORDS, seed: 7, scenes: 10, paragraphs: 20 }),
    "personnages.org": "* Personnages\n** Alice\n",
  });

async function typeRound(app) {
  await app.exec(`document.querySelector(".org-editor .cm-content").focus()`);
  await app.exec(INSTALL_PROBE);
  const keys = "Le vent soufflait fort ce soir. ";
  let typed = 0;
  for (let burst = 0; burst < BURSTS; burst++) {
    const batch = [];
    for (let i = 0; i < KEYS_PER_BURST; i++, typed++) {
      const key = keys[typed % keys.length];
      batch.push({ type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "pause", duration: KEY_GAP_MS });
    }
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: batch }] }, 60000);
    await sleep(PAUSES_MS[burst % PAUSES_MS.length]);
  }
  return app.exec(`return window.__keystrokes.slice()`);
}

async function openBook(app, dir) {
  await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener .path-field input")`), "the start screen");
  const input = await findElement(app, ".book-opener .path-field input");
  await app.call("POST", `/element/${input}/value`, { text: dir });
  await app.exec(`document.querySelector(".book-opener input").closest("section").querySelector("button.btn.primary").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]")`), "the editor view", 120000);
  await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
  await sleep(200);
  await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
  await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
}

// The options row's automatic-check button, switched to the wanted state.
async function setAutoCheck(app, on) {
  await app.exec(
    `const button = [...document.querySelectorAll(".editor-options-row button")].find((b) => b.textContent === "Correction auto");
     if ((button.getAttribute("aria-pressed") === "true") !== arguments[0]) button.click();`,
    on,
  );
  await sleep(300);
}

async function main() {
  const dir = makeBook();
  const app = await App.launch();
  const on = [];
  const off = [];
  let marks = 0;
  try {
    await app.exec(`localStorage.setItem("velmora-gui:grammar", JSON.stringify({ auto: true }))`);
    await openBook(app, dir);
    if (process.env.NO_HIGHLIGHTS) await app.exec(`CSS.highlights.set = () => CSS.highlights`);
    for (let round = 0; round < ROUNDS; round++) {
      await setAutoCheck(app, true);
      await caretInMiddle(app);
      on.push(...(await typeRound(app)));
      marks = Math.max(marks, await app.exec(`return document.querySelectorAll(".org-editor .cm-lintRange").length`));
      await setAutoCheck(app, false);
      await caretInMiddle(app);
      off.push(...(await typeRound(app)));
    }
  } finally {
    await app.quit();
  }
  const results = [summary("automatic checking on", on), summary("automatic checking off", off)];
  for (const r of results) console.log(`${r.label.padEnd(26)} n=${r.n}  p50 ${r.p50.toFixed(1)} ms  p95 ${r.p95.toFixed(1)} ms`);
  console.log(`lint marks drawn with checking on: up to ${marks}`);
  console.log(`p95 ratio: ${(results[0].p95 / results[1].p95).toFixed(2)}x checking off (target at most 1.2x)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
