// The dashboard in the window's own first size (1440 x 900) on a book with many characters
// and long plot names: the character graph stays inside its panel, and every plot name can
// be read whole.
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, showView, sleep } from "../harness/books.mjs";

const CHARACTERS = [
  "Moses", "Aaron", "Miriam", "Pharaoh", "Joshua", "Jethro", "Zipporah", "Caleb", "Korah", "Eleazar", "Nadab", "Abihu",
  "Phinehas", "Balaam", "Balak", "Og", "Sihon", "Dathan", "Abiram", "Hur", "Bezalel", "Oholiab", "Gershom", "Eliezer",
  "Jochebed", "Amram", "Zelophehad", "Mahlah",
];
const PLOTS = [
  ["Sinai and the Tabernacle", "3-9"],
  ["The plagues of Egypt and the hardening of the king's heart", "1-4"],
  ["Crossing", "4-5"],
  ["Forty years of wandering in the wilderness of Zin", "5-12"],
  ["Korah's rebellion", "8-9"],
  ["The spies sent into Canaan come back with grapes", "7-8"],
];

// A chapter per character, each naming a few of the characters, so that most pairs meet somewhere.
function manuscript() {
  const chapters = [];
  const n = CHARACTERS.length;
  for (let k = 0; k < n; k++) {
    const names = [CHARACTERS[k], CHARACTERS[(k + 1) % n], CHARACTERS[(k + 3) % n], CHARACTERS[(k + 7) % n]];
    chapters.push(`** Chapter ${k + 1}\n${names.join(" walks with ")} across the sand while the wind rises.\n`);
  }
  return "#+title: Exodus\n* Part one\n" + chapters.join("");
}

test("the dashboard at 1440 x 900: the character graph fits its panel and long plot names can be read", async () => {
  const dir = makeBook(manuscript(), {
    "personnages.org": "* Personnages\n" + CHARACTERS.map((name) => `** ${name}\n`).join(""),
    "intrigues.org": "* Intrigues\n" + PLOTS.map(([name, range]) => `** ${name}\n:PROPERTIES:\n:ETAPES: ${range}\n:END:\n`).join(""),
  });
  const app = await App.launch();
  try {
    assertEqual(await app.exec(`return window.innerWidth`), 1440, "the window's first width");
    await openBook(app, dir);
    await showView(app, "dashboard");
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".char-graph-node").length === ${CHARACTERS.length}`), "every character in the graph");

    // The simulation comes to rest: no node moves by a pixel between two readings. Its last steps
    // move nodes by fractions of a pixel, which no box below can tell apart (every step keeps
    // each node inside the drawing); a busy machine draws those steps slowly, so they are not
    // waited for.
    const places = () =>
      app.exec(`return [...document.querySelectorAll(".char-graph-node")]
        .map((g) => g.getAttribute("transform").replace(/-?[0-9.]+(e-?[0-9]+)?/g, (n) => Math.round(Number(n))))
        .join(" ")`);
    await app.waitFor(async () => {
      const before = await places();
      await sleep(400);
      return before === (await places());
    }, "the graph at rest", 30000);

    const boxes = await app.exec(`
      const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      const svg = document.querySelector(".graph-container svg");
      const panel = svg.closest(".dashboard-panel");
      return {
        svg: rect(svg),
        panel: rect(panel),
        container: rect(svg.parentElement),
        nodes: [...document.querySelectorAll(".char-graph-node")].map((g) => ({
          name: g.dataset.name,
          circle: rect(g.querySelector("circle")),
          label: rect(g.querySelector(".char-graph-label")),
        })),
      };`);
    const inside = (inner, outer) =>
      inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5 && inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5;
    assert(inside(boxes.svg, boxes.container), `the drawing is shown whole: ${JSON.stringify([boxes.svg, boxes.container])}`);
    assert(inside(boxes.svg, boxes.panel), `the drawing stays inside its panel: ${JSON.stringify([boxes.svg, boxes.panel])}`);
    for (const node of boxes.nodes) {
      assert(inside(node.circle, boxes.svg), `${node.name}'s node inside the drawing: ${JSON.stringify([node.circle, boxes.svg])}`);
      assert(inside(node.label, boxes.svg), `${node.name}'s name inside the drawing: ${JSON.stringify([node.label, boxes.svg])}`);
    }

    // Each plot row carries its whole name for the pointer, and shows as much of it as its
    // lines hold, never running out of the drawing on the left.
    const rows = await app.exec(`
      const svg = document.querySelectorAll(".graph-container svg")[1];
      const left = svg.getBoundingClientRect().left;
      return [...svg.querySelectorAll(".plot-overlap-row")].map((row) => {
        const name = row.querySelector(".plot-overlap-name");
        return {
          tooltip: row.querySelector("title")?.textContent ?? null,
          shown: [...name.querySelectorAll("tspan")].map((line) => line.textContent),
          left: name.getBoundingClientRect().left - left,
        };
      });`);
    assertEqual(rows.map((row) => row.tooltip), PLOTS.map(([name]) => name), "each row's whole name");
    assertEqual(rows[0].shown.join(" "), "Sinai and the Tabernacle", "a name a little longer than a line, shown whole");
    assertEqual(rows[2].shown, ["Crossing"], "a short name on one line");
    for (const row of rows) assert(row.left >= 0, `a name inside the drawing: ${JSON.stringify(row)}`);
    await screenshot(app, "/tmp/velmora-dashboard-1440.png");
    await app.exec(`document.querySelector(".graph-container svg").scrollIntoView({ block: "center" })`);
    await screenshot(app, "/tmp/velmora-dashboard-1440-graph.png");
  } finally {
    await app.quit();
  }
});
