// Keystroke to painted frame in the source editor of a 50,000-word manuscript after "Analyser"
// has checked the whole book (Grammalecte finds about 8,000 issues in its drawn words), with the
// corrections panel open against the panel closed. Automatic checking is off, so the issues
// stay those of the whole book while the author types. Rounds alternate between the two so that
// both meet the same moments of the machine's load. Prints p50 and p95 of each and the ratio of
// the p95s.
import { App } from "../../e2e/harness/webdriver.mjs";
import {
  caretInMiddle,
  generatedManuscript,
  INSTALL_KEYSTROKE_PROBE,
  sleep,
  submitBookFolder,
  summary,
  writeBook,
} from "../support/pages.mjs";

const WORDS = Number(process.env.WORDS ?? 50_000);
const ROUNDS = Number(process.env.ROUNDS ?? 8);
const KEYS = 40;
const KEY_GAP_MS = 70;

const makeBook = () =>
  writeBook("velmora-bench-grammar-panel-", {
    "livre.org": generatedManuscript({ words: WORDS, seed: 7, scenes: 4, paragraphs: 10 }),
  });

// The options row's button whose text begins with `label`.
const clickOption = (app, label) =>
  app.exec(
    `[...document.querySelectorAll(".editor-options-row button")].find((b) => b.textContent.startsWith(arguments[0])).click()`,
    label,
  );

async function typeRound(app) {
  await caretInMiddle(app);
  await app.exec(INSTALL_KEYSTROKE_PROBE);
  const keys = "Le vent soufflait fort ce soir. ";
  const batch = [];
  for (let i = 0; i < KEYS; i++) {
    const key = keys[i % keys.length];
    batch.push({ type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "pause", duration: KEY_GAP_MS });
  }
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: batch }] }, 120000);
  await sleep(800);
  return app.exec(`return window.__keystrokes.slice()`);
}

const panelOpen = (app) => app.exec(`return !!document.querySelector(".editor-grammar-panel")`);

async function setPanel(app, open) {
  if ((await panelOpen(app)) !== open) await clickOption(app, "Corrections");
  await app.waitFor(async () => (await panelOpen(app)) === open, "the corrections panel");
  await sleep(500);
}

async function main() {
  const dir = makeBook();
  const app = await App.launch();
  const open = [];
  const closed = [];
  let found = 0;
  let shownRows = 0;
  try {
    if (process.env.WINDOW) {
      const [width, height] = process.env.WINDOW.split("x").map(Number);
      await app.call("POST", "/window/rect", { width, height });
    }
    await app.exec(`localStorage.setItem("velmora-gui:grammar", JSON.stringify({ auto: false }))`);
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]")`), "the editor view", 120000);
    // The book opens on its first chapter alone: the whole book is what "Analyser" checks here.
    await app.exec(`document.querySelector(".scoped-chapter-banner button")?.click()`);
    await app.waitFor(() => app.exec(`return !document.querySelector(".scoped-chapter-banner")`), "the whole book");
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-options-row")`), "the options row");
    await clickOption(app, "Afficher le code");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".org-editor .cm-content")`), "the source editor");
    await setPanel(app, true);
    await app.exec(
      `[...document.querySelectorAll(".editor-grammar-actions button")].find((b) => b.textContent === "Analyser").click()`,
    );
    await app.waitFor(
      () => app.exec(`return !!document.querySelector(".editor-grammar-meta") && !document.querySelector(".editor-grammar-actions button[disabled]")`),
      "the whole book's check",
      600000,
    );
    if (process.env.PROBE) await app.exec(process.env.PROBE);
    found = await app.exec(`return Number(document.querySelector(".grammar-count-badge")?.textContent ?? 0)`);
    for (let round = 0; round < ROUNDS; round++) {
      await setPanel(app, true);
      open.push(...(await typeRound(app)));
      shownRows = Math.max(shownRows, await app.exec(`return document.querySelectorAll(".editor-grammar-panel .grammar-issue").length`));
      await setPanel(app, false);
      closed.push(...(await typeRound(app)));
    }
  } finally {
    await app.quit();
  }
  const results = [summary("panel open", open), summary("panel closed", closed)];
  console.log(`manuscript: ${WORDS} words; issues after "Analyser": ${found}; rows drawn in the panel: ${shownRows}`);
  for (const r of results) console.log(`${r.label.padEnd(14)} n=${r.n}  p50 ${r.p50.toFixed(1)} ms  p95 ${r.p95.toFixed(1)} ms`);
  console.log(`p95 ratio: ${(results[0].p95 / results[1].p95).toFixed(2)}x panel closed (target at most 1.2x)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
