// The chapter tree, the plot timeline and the chapter-by-plot matrix in the real window: real
// pointer drags and clicks, and the files on disk afterwards.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { clickElement as click, makeBook, openBook, screenshot, sleep } from "../harness/books.mjs";

// The centre of the first element matching the selector, in viewport pixels.
async function centreOf(app, selector) {
  await findElement(app, selector);
  return app.exec(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    selector,
  );
}

// A press, a slow move in steps and a release, as a hand does it: the drag-and-drop sensors
// wait for the pointer to travel before a drag starts.
async function drag(app, from, to, steps = 8) {
  const actions = [
    { type: "pointerMove", duration: 0, origin: "viewport", x: from.x, y: from.y },
    { type: "pointerDown", button: 0 },
    { type: "pause", duration: 120 },
  ];
  for (let k = 1; k <= steps; k++) {
    actions.push({
      type: "pointerMove",
      duration: 60,
      origin: "viewport",
      x: Math.round(from.x + ((to.x - from.x) * k) / steps),
      y: Math.round(from.y + ((to.y - from.y) * k) / steps),
    });
    actions.push({ type: "pause", duration: 40 });
  }
  actions.push({ type: "pause", duration: 150 }, { type: "pointerUp", button: 0 });
  await app.call("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  await app.call("DELETE", "/actions");
}

const read = (dir, name) => readFileSync(join(dir, name), "utf8");

// The line of the tree row showing a title.
const rowLine = (app, title) =>
  app.exec(
    `return [...document.querySelectorAll(".section-tree .section-item")].find((row) => row.querySelector(".section-row-title").textContent === arguments[0])?.dataset.line`,
    title,
  );

test("dragging a chapter's handle above another reorders livre.org on disk, every other byte kept", async () => {
  const livre = [
    "#+title: Roman",
    "* Partie",
    "** Un",
    "Texte un.",
    "",
    "** Deux",
    "Texte deux.",
    "*** Sous deux",
    "Détail.",
    "** Trois :title:",
    "Texte trois, sans fin de ligne.",
  ].join("\n");
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await findElement(app, ".section-tree .section-item");
    const rows = await app.exec(`return [...document.querySelectorAll(".section-tree .section-row-title")].map((e) => e.textContent)`);
    assertEqual(rows.join("|"), "Un|Deux|Sous deux|Trois", "the tree's rows (level-1 headings left out)");
    await screenshot(app, "/tmp/velmora-section-tree.png");

    const handle = await centreOf(app, '.section-item[data-line="9"] .drag-handle');
    const target = await centreOf(app, '.section-item[data-line="2"]');
    await drag(app, handle, { x: handle.x, y: target.y - 4 });

    const expected = [
      "#+title: Roman",
      "* Partie",
      "** Trois :title:",
      "Texte trois, sans fin de ligne.",
      "** Un",
      "Texte un.",
      "",
      "** Deux",
      "Texte deux.",
      "*** Sous deux",
      "Détail.",
    ].join("\n");
    await app.waitFor(() => read(dir, "livre.org") === expected, "livre.org reordered on disk", 10000);
    assertEqual(read(dir, "livre.org"), expected, "livre.org after the drag");
  } finally {
    await app.quit();
  }
});

test("in intrigues.org a dragged bar end writes its steps, a matrix cell links a chapter, and the tree nests plots within the depth", async () => {
  // La guerre's steps are stored apart: the years in its title are the author's words.
  const guerre = (steps) => ["** La guerre de 1914-1918", ":PROPERTIES:", `:ETAPES: ${steps}`, ":END:"];
  const intrigues = ["* Intrigues", "** Fuite :action:3-5:", "Le héros fuit.", "** Trahison 1-2", "** Amour", ...guerre("9-10"), ""].join("\n");
  const livre = ["* Partie", "** Départ", "Texte.", "** Retour :action:", "Fin.", ""].join("\n");
  const dir = makeBook(livre, { "intrigues.org": intrigues });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    await click(app, '.sidebar button[data-file="intrigues"]');
    await findElement(app, ".plot-gantt-bar");
    await screenshot(app, "/tmp/velmora-gantt.png");

    // La guerre's bar moved two steps to the right: its drawer changes, its title keeps its years.
    const guerreBar = await centreOf(app, '.plot-gantt-bar[data-gantt-key="l5"]');
    await drag(app, guerreBar, { x: guerreBar.x + 2 * 28, y: guerreBar.y }, 6);
    const guerreMoved = intrigues.replace(":ETAPES: 9-10", ":ETAPES: 11-12");
    await app.waitFor(() => read(dir, "intrigues.org") === guerreMoved, "intrigues.org with La guerre moved", 10000);

    // The right edge of Fuite's bar, pulled two steps to the right.
    const fuite = await app.exec(`return document.querySelector(".plot-gantt-row .plot-gantt-bar").dataset.ganttKey`);
    assertEqual(fuite, "l1", "the first bar is Fuite's");
    const edge = await centreOf(app, '.plot-gantt-bar[data-gantt-key="l1"] .plot-gantt-handle.end');
    await drag(app, edge, { x: edge.x + 2 * 28, y: edge.y }, 6);
    const withSteps = ["* Intrigues", "** Fuite :action:", ":PROPERTIES:", ":ETAPES: 3-7", ":END:", "Le héros fuit.", "** Trahison 1-2", "** Amour", ...guerre("11-12"), ""].join("\n");
    await app.waitFor(() => read(dir, "intrigues.org") === withSteps, "intrigues.org with the new steps", 10000);
    assertEqual(read(dir, "intrigues.org"), withSteps, "the range tag left its run, the other tag stayed");

    // A link drawn from Fuite's dot onto Trahison's bar gives both an id and Fuite a LIENS.
    const dot = await centreOf(app, '.plot-gantt-bar[data-gantt-key="l1"] .plot-gantt-connector');
    const trahisonBar = await centreOf(app, ".plot-gantt-bar:not([data-gantt-key='l1'])");
    await drag(app, dot, trahisonBar, 5);
    await app.waitFor(() => /:LIENS: [0-9a-f-]{36}/.test(read(dir, "intrigues.org")), "the link written into intrigues.org", 10000);
    const linkedPlots = read(dir, "intrigues.org");
    const trahisonId = /\*\* Trahison 1-2\n:PROPERTIES:\n:ID: (\S+)/.exec(linkedPlots)?.[1];
    assert(trahisonId && linkedPlots.includes(`:LIENS: ${trahisonId}`), `Fuite leads to Trahison: ${linkedPlots}`);
    await findElement(app, ".plot-gantt-link");
    await screenshot(app, "/tmp/velmora-gantt-link.png");

    // The matrix: Retour shares the tag "action" with Fuite; a click on Départ links it.
    await click(app, '.plot-pane-switch button:nth-child(2)');
    await findElement(app, ".plot-narrative-cell");
    const kinds = await app.exec(
      `return [...document.querySelectorAll('.plot-gantt-row[data-gantt-key="l1"] .plot-narrative-cell')].map((c) => c.className)`,
    );
    assert(kinds[1].includes("tag") && kinds[0].includes("none"), `Fuite's cells: ${kinds}`);
    await screenshot(app, "/tmp/velmora-matrix.png");
    await click(app, '.plot-gantt-row[data-gantt-key="l1"] .plot-narrative-cell[data-chapter="1"]');

    await app.waitFor(() => read(dir, "livre.org").includes(":INTRIGUES:"), "the link written into livre.org", 10000);
    const plots = read(dir, "intrigues.org");
    const id = /:ID: ([0-9a-f-]{36})/.exec(plots)?.[1];
    assert(id, `Fuite got an id: ${plots}`);
    const linked = ["* Partie", "** Départ", ":PROPERTIES:", `:INTRIGUES: ${id}`, ":INTRIGUES_TITRES: Fuite", ":END:", "Texte.", "** Retour :action:", "Fin.", ""].join("\n");
    await app.waitFor(() => read(dir, "livre.org") === linked, "livre.org with the link", 10000);
    assertEqual(read(dir, "livre.org"), linked, "livre.org after the click");
    const cell = await app.exec(`return document.querySelector('.plot-gantt-row[data-gantt-key="l1"] .plot-narrative-cell[data-chapter="1"]').className`);
    assert(cell.includes("explicit"), `the cell shows the link: ${cell}`);

    // In the tree, Trahison dragged onto Fuite and well to the right nests inside it: only its
    // heading's stars change.
    const before = read(dir, "intrigues.org");
    await sleep(600);
    const handle = await centreOf(app, `.section-item[data-line="${await rowLine(app, "Trahison 1-2")}"] .drag-handle`);
    const fuiteRow = await centreOf(app, '.section-item[data-line="1"]');
    await drag(app, handle, { x: handle.x + 45, y: fuiteRow.y });
    const nested = before.replace("** Trahison 1-2", "*** Trahison 1-2");
    assert(nested !== before, `Trahison's heading is where the test expects it: ${before}`);
    await app.waitFor(() => read(dir, "intrigues.org") === nested, "Trahison nested in Fuite on disk", 10000);

    // With the nesting depth set to 1, Amour cannot go inside Trahison, itself inside Fuite.
    await app.exec(`localStorage.setItem("velmora-gui-intrigue-max-depth", "1")`);
    await sleep(600);
    const amour = await centreOf(app, `.section-item[data-line="${await rowLine(app, "Amour")}"] .drag-handle`);
    const trahison = await centreOf(app, `.section-item[data-line="${await rowLine(app, "Trahison 1-2")}"]`);
    await drag(app, amour, { x: amour.x + 45, y: trahison.y });
    await app.waitFor(
      () => app.exec(`return [...document.querySelectorAll(".toast-error")].some((t) => t.textContent.includes("maximale (1)"))`),
      "the refusal naming depth 1",
    );
    await sleep(2000);
    assertEqual(read(dir, "intrigues.org"), nested, "intrigues.org after the refused move");

    // The plot help dialog.
    await click(app, '.editor-top-bar-actions button[aria-label="Aide intrigues"]');
    await findElement(app, ".plot-help-dialog");
    await sleep(200);
    await screenshot(app, "/tmp/velmora-plot-help.png");
  } finally {
    await app.quit();
  }
});
