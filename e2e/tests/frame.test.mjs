// The whole frame with a book open, as an author first meets it: every view of the sidebar at
// the window's smallest size draws inside the window without the error panel, the drop-down
// lists of the application's own chrome are drawn in the theme's colours (the web view draws
// native lists light on any theme, unreadable on the dark ones), and the preview's own bar
// stays readable in every theme.
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, screenshot, showView } from "../harness/books.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const VIEWS = ["editor", "dashboard", "characters", "glossary", "bibliography", "moodboard", "tasks", "export", "translations", "security", "settings"];

const livre = [
  "#+TITLE: Le Phare",
  "* Première partie",
  ...[1, 2, 3].flatMap((n) => [`** Chapitre ${n}`, `Mallory monta au phare pour la ${n}e fois, la lanterne à la main.`, ""]),
].join("\n");

// Lists drawn natively (or clipped by the window) in the current view; the preview pane has
// its own light paper, where native lists are readable.
const PROBE = `
  const natives = [...document.querySelectorAll("select")]
    .filter((s) => s.getClientRects().length > 0 && !s.closest(".live-preview"))
    .filter((s) => { const st = getComputedStyle(s); return (st.webkitAppearance || st.appearance) !== "none"; })
    .map((s) => (s.closest("[class]") || s).className + ": " + (s.selectedOptions[0] || {}).textContent);
  const de = document.documentElement;
  return {
    natives,
    errorPanel: !!document.querySelector(".error-panel"),
    wider: de.scrollWidth > de.clientWidth + 1,
  };`;

test("every view fits the smallest window without the error panel, its lists in the dark theme's colours", async () => {
  const dir = makeBook(livre, {
    "personnages.org": "* Personnages\n** Mallory\n- alias: Mal\n- couleur: #c0392b\n",
    "intrigues.org": "* Intrigues\n** Le secret\n:PROPERTIES:\n:ID: p1\n:ETAPES: 1-2\n:END:\n",
    "taches.org": "* Tâches\n** TODO Relire le chapitre 2\n",
    "glossaire.org": "* Glossaire\n** Phare\n   La tour de la côte.\n",
  });
  const app = await App.launch();
  try {
    await app.call("POST", "/window/rect", { width: 900, height: 600 });
    assertEqual((await app.exec(PROBE)).natives, [], "native lists on the start screen");
    await openBook(app, dir);
    assertEqual(await app.exec(`return document.documentElement.getAttribute("data-theme")`), "dark", "the theme at first start");
    for (const view of VIEWS) {
      await showView(app, view);
      await sleep(300);
      const found = await app.exec(PROBE);
      assert(!found.errorPanel, `the ${view} view shows the error panel`);
      assert(!found.wider, `the ${view} view is wider than the window`);
      assertEqual(found.natives, [], `native lists in the ${view} view`);
    }
    await screenshot(app, "/tmp/velmora-e2e-frame-settings.png");
  } finally {
    await app.quit();
  }
});

// WCAG contrast of two computed "rgb(...)" colours.
const CONTRAST = `
  const lum = (text) => {
    const [r, g, b] = text.match(/[\\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };`;

test("the preview's undo and redo icons can be seen on its bar in all four themes", async () => {
  const dir = makeBook(livre);
  const app = await App.launch();
  try {
    await openBook(app, dir);
    for (const theme of ["dark", "light", "doom-nord", "rose"]) {
      await app.exec(`document.documentElement.setAttribute("data-theme", arguments[0])`, theme);
      const ratios = await app.exec(
        `${CONTRAST}
         const bar = getComputedStyle(document.querySelector(".preview-status-line")).backgroundColor;
         return [...document.querySelectorAll(".preview-history button i")].map((icon) => ratio(getComputedStyle(icon).color, bar));`,
      );
      assertEqual(ratios.length, 2, `the two history buttons in the ${theme} theme`);
      for (const value of ratios) assert(value >= 3, `icon contrast ${value.toFixed(2)} on the preview bar in the ${theme} theme`);
    }
  } finally {
    await app.quit();
  }
});

// Texts whose contrast with what lies under them is below 3, in the current view. The plot
// timeline's bars keep their own fixed colours and are left out.
const LOW_CONTRAST = `${CONTRAST}
  const parse = (text) => { const [r, g, b, a = 1] = text.match(/[\\d.]+/g).map(Number); return { r, g, b, a }; };
  const under = (el) => {
    const layers = [];
    for (let p = el; p; p = p.parentElement) {
      const c = parse(getComputedStyle(p).backgroundColor);
      if (c.a > 0) { layers.push(c); if (c.a >= 0.99) break; }
    }
    return layers.reverse().reduce((b, l) => ({ r: l.r * l.a + b.r * (1 - l.a), g: l.g * l.a + b.g * (1 - l.a), b: l.b * l.a + b.b * (1 - l.a) }), { r: 255, g: 255, b: 255 });
  };
  const rgb = (c) => "rgb(" + [c.r, c.g, c.b].join(",") + ")";
  const low = [];
  const walker = document.createTreeWalker(document.querySelector(".app-shell"), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || el.closest("svg, option, .cm-editor, .plot-gantt, :disabled") || !el.getClientRects().length) continue;
    if (getComputedStyle(el).visibility !== "visible") continue;
    const bg = under(el);
    const fg = parse(getComputedStyle(el).color);
    const seen = { r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a), b: fg.b * fg.a + bg.b * (1 - fg.a) };
    const value = ratio(rgb(seen), rgb(bg));
    if (value < 3) low.push(node.textContent.trim().slice(0, 24) + " (" + value.toFixed(2) + ")");
  }
  return low;`;

test("buttons, badges and figures stay readable in all four themes", async () => {
  const dir = makeBook(livre, { "taches.org": "* Tâches\n** TODO Relire\n** DONE Plan\n", "personnages.org": "* Personnages\n** Mallory\n" });
  const app = await App.launch();
  try {
    await openBook(app, dir);
    for (const theme of ["dark", "light", "doom-nord", "rose"]) {
      await app.exec(`document.documentElement.setAttribute("data-theme", arguments[0])`, theme);
      for (const view of ["tasks", "characters", "settings", "export", "translations"]) {
        await showView(app, view);
        await sleep(300);
        // The sidebar's unsaved mark is checked as an edit waiting for its write shows it.
        const low = await app.exec(
          `const badge = document.querySelector(".sidebar .dirty-badge");
           badge.style.visibility = "visible";
           try { ${LOW_CONTRAST} } finally { badge.style.visibility = "hidden"; }`,
        );
        assertEqual(low, [], `texts hard to read in the ${view} view, ${theme} theme`);
      }
    }
  } finally {
    await app.quit();
  }
});
