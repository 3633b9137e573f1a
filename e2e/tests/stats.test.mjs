// The dashboard, the goals view and the sidebar's goals panel in the real window, on a book
// with a real git history: counts, charts and the character graph drawn, a snapshot reaching
// the writing log, a goal typed by the author reaching book_meta.org.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, findElement } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, showView } from "../harness/books.mjs";

const DAY = 86_400_000;
const CHARACTERS = ["Alice", "Bruno", "Chloé", "Damien"];

const chapter = (n, names) =>
  `** Chapitre ${n}\n${names.join(" retrouve ")} près du phare. La pluie tombe sur le port et la mer gronde.\n`;

const VERSIONS = [
  "#+title: Roman\n* Partie un\n" + chapter(1, ["Alice", "Bruno"]),
  "#+title: Roman\n* Partie un\n" + chapter(1, ["Alice", "Bruno"]) + chapter(2, ["Bruno", "Chloé"]),
  "#+title: Roman\n* Partie un\n" + chapter(1, ["Alice", "Bruno"]) + chapter(2, ["Bruno", "Chloé"]) + chapter(3, ["Alice", "Damien", "Chloé"]),
];
const LIVRE = VERSIONS[2];
const words = (text) => text.split(/\s+/).filter(Boolean).length;

const localDate = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

// A book kept in git: two commits of the manuscript weeks ago, a writing log between them,
// and the last chapter written since, not yet committed.
function makeStatsBook() {
  const now = Date.now();
  const dir = makeBook(VERSIONS[0], {
    "personnages.org": "* Personnages\n" + CHARACTERS.map((name) => `** ${name}\n`).join(""),
    "intrigues.org": "* Intrigues\n** Fuite 2-5\n** Vengeance 9-4\n** Amour 6-6\n",
    "book_meta.org": [
      "* Objectifs généraux",
      ":PROPERTIES:",
      ":TOTAL_WORD_GOAL: 500",
      `:PERIOD_START: ${localDate(now - 3 * DAY)}`,
      `:PERIOD_END: ${localDate(now + 6 * DAY)}`,
      ":PERIOD_WORD_GOAL: 200",
      ":END:",
      "",
    ].join("\n"),
    "suivi_livre.csv": [
      `${new Date(now - 26 * DAY).toISOString()};${words(VERSIONS[0])};1;4;3;1;8`,
      `${new Date(now - 12 * DAY).toISOString()};${words(VERSIONS[1])};2;4;3;2;8`,
      "",
    ].join("\n"),
  });
  const git = (args, env = {}) =>
    execFileSync("git", args, {
      cwd: dir,
      env: { ...process.env, GIT_AUTHOR_NAME: "Autrice", GIT_AUTHOR_EMAIL: "a@example.org", GIT_COMMITTER_NAME: "Autrice", GIT_COMMITTER_EMAIL: "a@example.org", ...env },
    });
  git(["init", "-q"]);
  VERSIONS.slice(0, 2).forEach((text, k) => {
    writeFileSync(join(dir, "livre.org"), text);
    const date = new Date(now - (30 - 8 * k) * DAY).toISOString();
    git(["add", "-A"]);
    git(["commit", "-q", "-m", `version ${k + 1}`], { GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date });
  });
  writeFileSync(join(dir, "livre.org"), LIVRE);
  return dir;
}

const logLines = (dir) => readFileSync(join(dir, "suivi_livre.csv"), "utf8").trim().split("\n");
const digits = (text) => text.replace(/[\s\u202f\u00a0]/g, "");

test("the dashboard of a book with a git history shows its counts, a chart and the character graph", async () => {
  const dir = makeStatsBook();
  const app = await App.launch();
  try {
    await openBook(app, dir);
    // Opening a git book without suivi_git.csv builds the commit history.
    await app.waitFor(() => app.exec(`return (window.__velmoraBook?.gitSuiviEntries.length ?? 0) === 2`), "the commit history");
    const history = readFileSync(join(dir, "suivi_git.csv"), "utf8").trim().split("\n").slice(1);
    assertEqual(history.map((line) => Number(line.split(";")[2])), VERSIONS.slice(0, 2).map(words), "commit counts, counted as the page counts");

    await showView(app, "dashboard");
    await app.waitFor(() => app.exec(`return !!document.querySelector(".dashboard-view .progress-chart-panel canvas")`), "the dashboard");
    const readCards = async () =>
      (
        await app.exec(
          `return [...document.querySelectorAll(".dashboard-view > .stats-grid .stat-card")].map((card) => [card.querySelector(".stat-label").textContent, card.querySelector(".stat-value").textContent])`,
        )
      ).map(([label, value]) => [label, digits(value)]);
    const expectedCards = [["Mots", String(words(LIVRE))], ["Chapitres", "3"], ["Personnages", "4"], ["Intrigues", "3"]];
    // The counts follow the text once it has rested; on a busy machine that can come after the view.
    await app.waitFor(async () => JSON.stringify(await readCards()) === JSON.stringify(expectedCards), "the settled counts", 10000).catch(() => undefined);
    assertEqual(
      await readCards(),
      expectedCards,
      "count cards",
    );
    assert((await app.exec(`return document.querySelector(".dashboard-view .panel-hint").textContent`)).includes("(historique git inclus)"), "the pace hint names the git history");

    // The cumulative chart has drawn something: its canvas is not blank.
    await app.waitFor(
      () =>
        app.exec(`const canvas = document.querySelector(".progress-chart-panel .chart-wrap canvas");
          const blank = document.createElement("canvas"); blank.width = canvas.width; blank.height = canvas.height;
          return canvas.width > 100 && canvas.toDataURL() !== blank.toDataURL();`),
      "a drawn progress chart",
    );

    // The graph: one node per character seen; the simulation spreads them out.
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".char-graph-node").length === 4`), "four graph nodes");
    await app.waitFor(
      () => app.exec(`return new Set([...document.querySelectorAll(".char-graph-node")].map((node) => node.getAttribute("transform"))).size === 4`),
      "nodes at distinct places",
    );
    // Reversed ranges are drawn from their smaller end; a one-step range still shows.
    const widths = await app.exec(`return [...document.querySelectorAll(".plot-overlap-row rect")].map((rect) => Number(rect.getAttribute("width")))`);
    assert(widths.length === 3 && widths[1] > widths[0] && widths[2] === 4, `plot bars ${widths}`);
    await screenshot(app, "/tmp/velmora-dashboard.png");

    // Dragging a node holds it under the pointer while the button is down.
    await findElement(app, `.char-graph-node[data-name="Damien"] circle`);
    await app.exec(`document.querySelector(".graph-container svg").scrollIntoView({ block: "center" })`);
    await new Promise((resolve) => setTimeout(resolve, 200));
    const [x, y] = await app.exec(`const c = document.querySelector('.char-graph-node[data-name="Damien"] circle').getBoundingClientRect();
      return [Math.round(c.left + c.width / 2), Math.round(c.top + c.height / 2)]`);
    await app.call("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: "viewport", x, y },
            { type: "pointerDown", button: 0 },
            { type: "pointerMove", origin: "pointer", x: 40, y: 30, duration: 100 },
            { type: "pointerMove", origin: "pointer", x: 30, y: 20, duration: 100 },
          ],
        },
      ],
    });
    const held = await app.exec(`const g = document.querySelector('.char-graph-node[data-name="Damien"]');
      const c = g.querySelector("circle").getBoundingClientRect();
      return [c.left + c.width / 2, c.top + c.height / 2]`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const stillHeld = await app.exec(`const c = document.querySelector('.char-graph-node[data-name="Damien"] circle').getBoundingClientRect();
      return [c.left + c.width / 2, c.top + c.height / 2]`);
    assert(Math.abs(held[0] - stillHeld[0]) < 2 && Math.abs(held[1] - stillHeld[1]) < 2, `a held node stays put: ${held} ${stillHeld}`);
    assert(Math.abs(held[0] - (x + 70)) < 3 && Math.abs(held[1] - (y + 50)) < 3, `the node follows the pointer: ${held} from ${[x, y]}`);
    await app.call("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerUp", button: 0 }] }],
    });
    await app.call("DELETE", "/actions");
    await screenshot(app, "/tmp/velmora-dashboard-graph.png");

    // A snapshot adds one row to the log on disk, and the context (which the goals panel
    // reads) has it at once.
    await app.waitFor(() => logLines(dir).length >= 3, "the daily line written at opening");
    const before = logLines(dir).length;
    const rowsBefore = await app.exec(`return window.__velmoraBook.suiviEntries.length`);
    const snapshotButton = await app.exec(
      `return [...document.querySelectorAll(".dashboard-view .view-header button")].findIndex((b) => b.textContent === "Enregistrer un snapshot")`,
    );
    assert(snapshotButton >= 0, "the snapshot button");
    const button = await findElement(app, `.dashboard-view .view-header button:nth-child(${snapshotButton + 1})`);
    await app.call("POST", `/element/${button}/click`, {});
    await app.waitFor(() => logLines(dir).length === before + 1, "the snapshot row on disk");
    assert(logLines(dir).at(-1).split(";")[1] === String(words(LIVRE)), "the snapshot records the live count");
    await app.waitFor(async () => (await app.exec(`return window.__velmoraBook.suiviEntries.length`)) === rowsBefore + 1, "the row in the context");

    // A click on a name opens the characters view with that character asked for.
    const label = await findElement(app, `.char-graph-node[data-name="Chloé"] .char-graph-label`);
    await app.call("POST", `/element/${label}/click`, {});
    await app.waitFor(() => app.exec(`return window.__velmoraBook.currentView === "characters"`), "the characters view");
    await app.waitFor(() => app.exec(`return document.querySelector(".character-detail h3")?.textContent === "Chloé"`), "Chloé selected there");
  } finally {
    await app.quit();
  }
});

test("the goals panel follows the words written and opens the goals view, where a typed goal reaches book_meta.org", async () => {
  const dir = makeStatsBook();
  const app = await App.launch();
  try {
    await openBook(app, dir);
    const panelText = () => app.exec(`return document.querySelector(".sidebar .word-goals-panel")?.textContent ?? ""`);
    // The period holds today: the ring is shown with the day's words against its target.
    await app.waitFor(() => app.exec(`return !!document.querySelector(".sidebar .word-goals-panel .period-goal-ring")`), "the ring");
    // The last reading is twelve days old, so nothing counts as written in the last 24 hours
    // until the daily line of the opening is read back; then the panel shows the gain.
    const gain = words(LIVRE) - words(VERSIONS[1]);
    await app.waitFor(async () => (await panelText()).includes(`+${gain} mots (24 h)`), `+${gain} words in the panel`);
    assert((await panelText()).includes(`${words(LIVRE)} mots au total`), "the total in the panel");

    const panel = await findElement(app, ".sidebar .word-goals-panel");
    await app.call("POST", `/element/${panel}/click`, {});
    await app.waitFor(() => app.exec(`return !!document.querySelector(".goals-view")`), "the goals view");
    assert(await app.exec(`return document.querySelector(".sidebar .word-goals-panel").classList.contains("active")`), "panel marked active");

    const input = await findElement(app, `.goals-view input[name="totalWordGoal"]`);
    await app.call("POST", `/element/${input}/clear`, {});
    await app.call("POST", `/element/${input}/value`, { text: "80000" });
    await app.waitFor(() => readFileSync(join(dir, "book_meta.org"), "utf8").includes(":TOTAL_WORD_GOAL: 80000"), "the goal on disk", 10000);
    const meta = readFileSync(join(dir, "book_meta.org"), "utf8");
    assert(meta.includes(":PERIOD_WORD_GOAL: 200"), "the other goals kept");
    await app.waitFor(async () => (await panelText()).includes("/ 80"), "the panel's total goal");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".goals-view canvas").length >= 3`), "the goals charts");
    await screenshot(app, "/tmp/velmora-goals.png");
    await app.exec(`document.querySelector(".main-content > :last-child").scrollTop = 0`);
    await screenshot(app, "/tmp/velmora-goals-top.png");
  } finally {
    await app.quit();
  }
});
