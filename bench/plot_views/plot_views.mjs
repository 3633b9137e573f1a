// The plot timeline and the chapter-by-plot matrix in the page, with 50 plots over a manuscript
// of 500 chapters, against the same views over 10 chapters in the same run: the time from the
// pane switch to the painted frame (first render) and from one edit to the painted frame (a bar
// end dragged on the timeline, a cell clicked in the matrix). Sizes alternate round by round so
// that both meet the same moments of the machine's load. Prints medians and the ratios.
import { App, findElement } from "../../e2e/harness/webdriver.mjs";
import { median, NEXT_PAINTED_FRAME, sleep, submitBookFolder, writeBook } from "../support/pages.mjs";

const PLOTS = 50;
const SMALL = 10;
const LARGE = 500;
const ROUNDS = Number(process.env.ROUNDS ?? 7);

// 50 plots in 10 families with ranges spread over the chapters, theme tags and a few links.
function plots(chapters) {
  const lines = ["* Intrigues"];
  for (let p = 0; p < PLOTS; p++) {
    const start = Math.floor((p * chapters) / PLOTS);
    const end = Math.min(chapters - 1, start + Math.max(1, Math.floor(chapters / 8)));
    lines.push(`${p % 5 === 0 ? "**" : "***"} Intrigue ${p} :theme${p % 7}:`, ":PROPERTIES:", `:ID: plot-${p}`, `:ETAPES: ${start}-${end}`);
    if (p % 4 === 0 && p + 3 < PLOTS) lines.push(`:LIENS: plot-${p + 3}`);
    lines.push(":END:", `Résumé de l'intrigue ${p}.`);
  }
  return lines.join("\n") + "\n";
}

function livre(chapters) {
  const lines = ["#+title: Benchmark", "* Partie"];
  for (let c = 0; c < chapters; c++) {
    lines.push(`** Chapitre ${c + 1} :theme${c % 11}:`);
    if (c % 3 === 0) lines.push(":PROPERTIES:", `:INTRIGUES: plot-${c % PLOTS}`, `:INTRIGUES_TITRES: Intrigue ${c % PLOTS}`, ":END:");
    lines.push("Il pleuvait sur la ville, et la nuit ne finissait pas.", "", "*** Scène", "Le vent soufflait.", "");
  }
  return lines.join("\n") + "\n";
}

const makeBook = () => writeBook("velmora-bench-plots-", { "livre.org": livre(SMALL), "intrigues.org": plots(SMALL) });

// Runs `action` (statements) in the page and resolves with the time to the next painted frame.
// The action is part of the script the driver runs, never a string the page evaluates: the
// page's content policy refuses that, as it does in the application.
const timed = (app, action) =>
  app.exec(`
    const frame = () => ${NEXT_PAINTED_FRAME};
    const start = performance.now();
    {
      ${action};
    }
    await frame();
    return performance.now() - start;`);

const PANE = { gantt: 1, narrative: 2, preview: 3 };
const clickPane = (pane) => `document.querySelector(".plot-pane-switch button:nth-child(${PANE[pane]})").click()`;

// The right handle of the first bar pulled one step right and released, as a pointer does.
const DRAG_BAR_END = `
  const handle = document.querySelector(".plot-gantt-bar .plot-gantt-handle.end");
  const box = handle.getBoundingClientRect();
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  const init = (type, dx) => ({ bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: x + dx, clientY: y });
  handle.dispatchEvent(new PointerEvent("pointerdown", init("pointerdown", 0)));
  window.dispatchEvent(new PointerEvent("pointermove", init("pointermove", 30)));
  window.dispatchEvent(new PointerEvent("pointerup", init("pointerup", 30)));`;

const CLICK_CELL = `document.querySelector('.plot-gantt-row .plot-narrative-cell[data-chapter="2"]').click()`;

async function setSize(app, chapters) {
  await app.exec(
    `const book = window.__velmoraBook;
     book.setFileContent("livre", arguments[0]);
     book.setContent(arguments[1]);`,
    livre(chapters),
    plots(chapters),
  );
  await app.exec(clickPane("preview"));
  await sleep(800);
}

async function measure(app, chapters, samples) {
  await setSize(app, chapters);
  samples.ganttFirst.push(await timed(app, clickPane("gantt")));
  await sleep(300);
  samples.ganttEdit.push(await timed(app, DRAG_BAR_END));
  await sleep(300);
  // The edit really happened: the first plot's range ends one step later.
  const end = Math.min(chapters - 1, Math.max(1, Math.floor(chapters / 8)));
  if (!(await app.exec(`return window.__velmoraBook.content.includes(arguments[0])`, `:ETAPES: 0-${end + 1}`))) {
    throw new Error("the bar edit wrote nothing");
  }
  await app.exec(clickPane("preview"));
  await sleep(300);
  samples.matrixFirst.push(await timed(app, clickPane("narrative")));
  await sleep(300);
  const before = await app.exec(`return window.__velmoraBook.livreContent.length`);
  samples.matrixToggle.push(await timed(app, CLICK_CELL));
  await sleep(300);
  if ((await app.exec(`return window.__velmoraBook.livreContent.length`)) === before) throw new Error("the toggle wrote nothing");
}

async function main() {
  const dir = makeBook();
  const app = await App.launch();
  const small = { ganttFirst: [], ganttEdit: [], matrixFirst: [], matrixToggle: [] };
  const large = { ganttFirst: [], ganttEdit: [], matrixFirst: [], matrixToggle: [] };
  try {
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return !!window.__velmoraBook?.project && !window.__velmoraBook.bookLoading`), "the book", 60000);
    await app.exec(`window.__velmoraBook.setCurrentFile("intrigues")`);
    await findElement(app, ".plot-pane-switch");
    // A warm-up of both sizes: the first drawing of a view compiles its code.
    await measure(app, SMALL, { ganttFirst: [], ganttEdit: [], matrixFirst: [], matrixToggle: [] });
    await measure(app, LARGE, { ganttFirst: [], ganttEdit: [], matrixFirst: [], matrixToggle: [] });
    for (let round = 0; round < ROUNDS; round++) {
      await measure(app, SMALL, small);
      await measure(app, LARGE, large);
    }
  } finally {
    await app.quit();
  }
  const rows = [
    ["timeline, first render", "ganttFirst"],
    ["timeline, one bar edit", "ganttEdit"],
    ["matrix, first render", "matrixFirst"],
    ["matrix, one toggle", "matrixToggle"],
  ];
  for (const [label, key] of rows) {
    const a = median(small[key]);
    const b = median(large[key]);
    console.log(
      `${label.padEnd(24)} ${SMALL} chapters ${a.toFixed(1).padStart(6)} ms   ${LARGE} chapters ${b.toFixed(1).padStart(6)} ms   ratio ${(b / a).toFixed(2)} (at most 60)`,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
