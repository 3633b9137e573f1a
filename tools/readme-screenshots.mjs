// Takes the README's two pictures from the real window (1440x900): the editor with its
// preview and chapter tree, and the dashboard, on a small sample book kept in git. Run by
// tools/readme-screenshots.sh; never part of the test run.
import { execFileSync } from "node:child_process";
import { renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { App, x11WindowOf } from "../e2e/harness/webdriver.mjs";
import { clickElement, makeBook, openBook, screenshot, showView } from "../e2e/harness/books.mjs";

const [outputDir] = process.argv.slice(2);
const DAY = 86_400_000;

const CHAPTERS = [
  [
    "L'arrivée",
    "Le bateau du matin déposa Mallory sur la jetée de Kerlouan. Le vent tirait sur son manteau et la brume cachait encore le haut du phare.",
    "Jonas l'attendait au bout du quai, une lanterne éteinte à la main. Il ne dit rien, prit sa valise et partit devant elle sur le chemin des douaniers.",
  ],
  [
    "La lanterne",
    "La première nuit, Mallory monta les cent douze marches. Là-haut, la lentille tournait sans bruit et jetait sur la mer un faisceau pâle.",
    "Sur l'établi, quelqu'un avait gravé une date dans le bois : 1911. Jonas prétendit ne pas savoir qui. Mallory nota la date dans son carnet.",
  ],
  [
    "Le registre",
    "Le registre des gardiens s'arrêtait en novembre 1911, au milieu d'une phrase. Les pages suivantes avaient été découpées au rasoir.",
    "Mallory les chercha partout, dans la cuisine, dans la réserve d'huile, sous le lit de Jonas. Elle ne trouva qu'une clé, trop petite pour aucune porte du phare.",
  ],
];

const chapterText = ([title, ...paragraphs]) =>
  `** ${title} :title:\n${paragraphs.join("\n\n")}\n`;

const livre = (count) =>
  [
    "#+title: Le Phare des brumes",
    "#+AUTHOR: Camille Roux",
    "#+LANGUAGE: fr",
    "",
    "* Le Phare des brumes :title:",
    ...CHAPTERS.slice(0, count).map(chapterText),
  ].join("\n");

const words = (text) => text.split(/\s+/).filter(Boolean).length;
const localDate = (t) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

function makeSampleBook() {
  const now = Date.now();
  const log = [
    "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages",
    ...[20, 16, 13, 9, 6, 3, 1].map((daysAgo, k) => {
      const mots = 40 + k * 18;
      return `${new Date(now - daysAgo * DAY).toISOString()};${mots};${1 + Math.floor(k / 3)};2;2;0;${4 + k}`;
    }),
    "",
  ].join("\n");
  const made = makeBook(livre(1), {
    "personnages.org": [
      "* Personnages",
      "** Mallory",
      "- nom: Mallory Le Gall",
      "- personnalité: obstinée, méthodique",
      "- objectifs: comprendre ce qui s'est passé en 1911",
      "- alias: Mal",
      "** Jonas",
      "- nom: Jonas Kerbrat",
      "- personnalité: taiseux",
      "- objectifs: garder le phare, garder le secret",
      "",
    ].join("\n"),
    "intrigues.org": "* Intrigues\n** Le secret du gardien 1-3\n** La tempête 2-3\n",
    "glossaire.org": "* Glossaire\n** Lentille\nL'optique qui concentre la lumière du phare.\n",
    "taches.org": "* Tâches\n** TODO relire le chapitre 2\n** DONE choisir le nom du phare\n",
    "book_meta.org": [
      "* Objectifs généraux",
      ":PROPERTIES:",
      ":TOTAL_WORD_GOAL: 300",
      `:PERIOD_START: ${localDate(now - 10 * DAY)}`,
      `:PERIOD_END: ${localDate(now + 20 * DAY)}`,
      ":PERIOD_WORD_GOAL: 200",
      ":END:",
      "",
    ].join("\n"),
    "suivi_livre.csv": log,
  });
  // The sidebar shows the folder's name.
  const dir = join(dirname(made), "phare");
  renameSync(made, dir);
  const git = (args, env = {}) =>
    execFileSync("git", args, {
      cwd: dir,
      env: { ...process.env, GIT_AUTHOR_NAME: "Camille", GIT_AUTHOR_EMAIL: "camille@example.org", GIT_COMMITTER_NAME: "Camille", GIT_COMMITTER_EMAIL: "camille@example.org", ...env },
    });
  git(["init", "-q"]);
  [1, 2].forEach((count, k) => {
    writeFileSync(join(dir, "livre.org"), livre(count));
    const date = new Date(now - (18 - 9 * k) * DAY).toISOString();
    git(["add", "-A"]);
    git(["commit", "-q", "-m", `chapitre ${count}`], { GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date });
  });
  writeFileSync(join(dir, "livre.org"), livre(3));
  return dir;
}

const app = await App.launch();
try {
  const window = await app.waitFor(() => x11WindowOf(app.pid, "Velmora GUI"), "the window");
  if (window.width !== 1440 || window.height !== 900) throw new Error(`the window is ${window.width}x${window.height}, not 1440x900`);
  await openBook(app, makeSampleBook());
  await app.waitFor(() => app.exec(`return document.querySelectorAll(".editor-workspace .preview-content [data-line-start]").length > 5`), "the preview");
  // The Org source beside the preview, as the display options show it.
  if (await app.exec(`return !document.querySelector(".editor-workspace .cm-editor")`)) {
    await clickElement(app, `.editor-workspace button[aria-label="Options d'affichage"]`);
    await app.exec(`[...document.querySelectorAll(".editor-options-row button")].find((b) => b.textContent === "Afficher le code").click()`);
    await clickElement(app, `.editor-workspace button[aria-label="Options d'affichage"]`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .cm-editor")`), "the source editor");
  }
  await new Promise((resolve) => setTimeout(resolve, 1500));
  console.log(await screenshot(app, join(outputDir, "editor.png")));

  await showView(app, "dashboard");
  await app.waitFor(() => app.exec(`return !!document.querySelector(".dashboard-view .progress-chart-panel canvas")`), "the dashboard");
  await app.waitFor(() => app.exec(`return document.querySelectorAll(".char-graph-node").length > 0`), "the character graph", 10000).catch(() => undefined);
  // Charts and the graph's layout settle in their own time.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  console.log(await screenshot(app, join(outputDir, "dashboard.png")));
} finally {
  await app.quit();
}
