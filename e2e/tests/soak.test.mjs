// A long session: the author edits at random in the source editor, the preview, the characters,
// the glossary and the tasks, while another program edits the same files at random (lines
// appended, records added, files rewritten through a temporary file or, for a share of them,
// where they stand and slowly: emptied, half written, a pause, the rest; now and then the very
// line being typed). Every edit of either side carries a marker of its own (A12, O34). At the end
// every marker is on disk, or the author was told: the other program's lines replaced by the
// author's typing (named in a notice), or a change held and the author's text chosen. Every file
// keeps its records, its lines whole, each marker once. The author also types entries at the
// end of references.bib while the other program appends its own there: each entry ends whole.
//
// VELMORA_SOAK_SECONDS sets how long the two sides edit (60 s by default); VELMORA_SOAK_IN_PLACE
// the share of the other program's rewrites saved in place (0.2 by default); VELMORA_SOAK_VIEWS
// (names of EDITS, comma-separated) keeps the author to some views, to press on one of them.
import { appendFileSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert } from "../harness/runner.mjs";
import { App } from "../harness/webdriver.mjs";
import { makeBook, openBook, pointerClickAt, screenshot, sleep } from "../harness/books.mjs";
import { saveInPlace } from "../harness/sourceEditor.mjs";

const SECONDS = Number(process.env.VELMORA_SOAK_SECONDS ?? 60);
const IN_PLACE = Number(process.env.VELMORA_SOAK_IN_PLACE ?? 0.2);

// A seeded draw, printed, so that a failing run can be told from its seed.
const SEED = Number(process.env.VELMORA_SOAK_SEED ?? Date.now() % 100000);
let state = SEED || 1;
function random() {
  state = (state * 48271) % 2147483647;
  return state / 2147483647;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const between = (low, high) => low + Math.floor(random() * (high - low));

const FILES = { livre: "livre.org", personnages: "personnages.org", glossaire: "glossaire.org", taches: "taches.org" };
const CHARACTERS = ["Alice", "Bastien", "Chloé"];
const TERMS = ["Phare", "Quai", "Lande"];
const TASKS = ["Relire", "Appeler", "Corriger"];
// The bibliography: entries added at its end by both sides, checked apart from the Org files.
const BIB = "references.bib";
const BIB_INITIAL = "@book{phare,\n  title = {Le Phare}\n}\n";

const initial = {
  livre: ["* Chapitre un", ...Array.from({ length: 10 }, (_, k) => ["", `Paragraphe ${k + 1}.`]).flat()].join("\n") + "\n",
  personnages:
    "* Personnages\n" + CHARACTERS.map((name) => `** ${name}\n- nom: ${name}\n- objectifs: but de ${name}\n- personnalité: trait de ${name}\n`).join(""),
  glossaire: "* Glossaire\n" + TERMS.map((term) => `** ${term}\n   Définition de ${term}.\n`).join(""),
  taches: "* Tâches\n" + TASKS.map((task) => `** TODO ${task}\nDescription de ${task}.\n`).join(""),
};

// A marker with the letters typed after it; taken out, a line reads as it was made.
const MARKED = / [AO]\d+[a-z]*/g;
const stripped = (text) => text.replace(MARKED, "");
const markersIn = (text) => text.match(/\b[AO]\d+/g) ?? [];

// --- the other program -------------------------------------------------------------------------

/** Lines of a file that hold text (not headings of the file's top, not blank): where a marker may go. */
const CONTENT_LINE = { livre: /^(Paragraphe|Ajout|Inséré) /, personnages: /^- (objectifs|personnalité|Note): /, glossaire: /^ {3}\S/, taches: /^Description de / };

/** Another program's edits, each applied to the disk and to `model`, the files' texts without markers. */
class OtherProgram {
  constructor(dir) {
    this.dir = dir;
    this.model = Object.fromEntries(Object.entries(initial).map(([key, text]) => [key, stripped(text)]));
    this.next = 1;
    this.made = []; // { marker, key, kind }
    this.savedInPlace = 0;
  }

  path(key) {
    return join(this.dir, FILES[key]);
  }

  // Rewritten as most editors do it: the whole text to a temporary file, renamed over the file;
  // a share of the times where it stands, slowly, as other editors and sync tools do it. Answers
  // whether the file was written (`change` answers null to leave it alone).
  async rewrite(key, change, name = FILES[key]) {
    const path = join(this.dir, name);
    const text = readFileSync(path, "utf8");
    const next = change(text);
    if (next === null) return false;
    if (random() < IN_PLACE) {
      this.savedInPlace++;
      await saveInPlace(path, next, { before: between(100, 1500), pause: between(300, 4000) });
      return true;
    }
    const temporary = join(this.dir, `.${name}.autre`);
    writeFileSync(temporary, next);
    renameSync(temporary, path);
    return true;
  }

  /** A record added at the end: appended. */
  append(key) {
    const n = this.next++;
    const marker = `O${n}`;
    const record = {
      livre: `\nAjout n${n}. ${marker}\n`,
      personnages: `** Perso n${n} ${marker}\n- nom: Perso n${n}\n- objectifs: but de n${n}\n- personnalité: trait de n${n}\n`,
      glossaire: `** Terme n${n} ${marker}\n   Définition de n${n}.\n`,
      taches: `** TODO Tâche n${n} ${marker}\nDescription de n${n}.\n`,
    }[key];
    appendFileSync(this.path(key), record);
    this.model[key] += stripped(record);
    this.made.push({ marker, key, kind: "append" });
  }

  /**
   * An entry added at the end of the bibliography, as a reference manager adds one: the whole
   * file rewritten (through a temporary file, or where it stands and slowly), or appended.
   */
  async appendEntry() {
    const n = this.next++;
    const marker = `O${n}`;
    const entry = `@misc{autre${n},\n  note = { ${marker}\n  }\n}\n`;
    if (random() < 0.3) appendFileSync(join(this.dir, BIB), entry);
    else await this.rewrite("bibliographie", (text) => text + entry, BIB);
    this.made.push({ marker, key: "bibliographie", kind: "an entry at the end" });
  }

  /** A line or record put in the middle, through a rewrite. */
  async insert(key) {
    const n = this.next++;
    const marker = `O${n}`;
    const lines = {
      livre: ["", `Inséré n${n}. ${marker}`],
      personnages: [`- Note: n${n} ${marker}`],
      glossaire: [`** Terme n${n} ${marker}`, `   Définition de n${n}.`],
      taches: [`** TODO Tâche n${n} ${marker}`, `Description de n${n}.`],
    }[key];
    // After a content line (a character's field: within the record; a definition or a
    // description: the record inserted after it, before the next heading).
    const candidates = this.model[key].split("\n").filter((line) => CONTENT_LINE[key].test(line));
    const after = pick(candidates);
    const place = (text, withMarkers) => {
      const all = text.split("\n");
      const at = all.findIndex((line) => stripped(line) === after);
      if (at === -1) return null;
      all.splice(at + 1, 0, ...(withMarkers ? lines : lines.map(stripped)));
      return all.join("\n");
    };
    // A line the author replaced after being shown it (a held stretch kept as the author's) is
    // no longer there to write after: this edit is not made (the final check still wants the
    // line, or the notice that named it).
    if (!(await this.rewrite(key, (text) => place(text, true)))) return;
    this.model[key] = place(this.model[key], false) ?? this.model[key];
    this.made.push({ marker, key, kind: "insert" });
  }

  /** A marker added at the end of a content line: the line given (the one being typed), or any. */
  async touch(key, base = null) {
    const n = this.next++;
    const marker = `O${n}`;
    const target = base ?? pick(this.model[key].split("\n").filter((line) => CONTENT_LINE[key].test(line)));
    let found = false;
    await this.rewrite(key, (text) =>
      text
        .split("\n")
        .map((line) => {
          if (found || stripped(line) !== target) return line;
          found = true;
          return `${line} ${marker}`;
        })
        .join("\n"),
    );
    if (found) this.made.push({ marker, key, kind: base ? "the line being typed" : "a line" });
  }
}

// --- the author --------------------------------------------------------------------------------

// A real click on the element a page script finds (null: nothing to click), measured in the
// same step: views draw their elements anew at will. Answers what the script's element said.
async function clickFound(app, find, ...args) {
  const found = await app.exec(
    `const element = (() => { ${find} })();
     if (!element) return null;
     element.scrollIntoView({ block: "nearest" });
     const r = element.getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(r.width / 2, 40)), y: Math.round(r.top + Math.min(r.height / 2, 10)), text: element.value ?? element.textContent };`,
    ...args,
  );
  if (found) await pointerClickAt(app, found);
  return found;
}

async function keys(app, text) {
  const actions = [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
  await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.call("DELETE", "/actions");
}

async function ctrlEnd(app) {
  await app.call("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }, { type: "keyUp", value: "\uE009" }] }],
  });
  await app.call("DELETE", "/actions");
}

const heldShown = (app) =>
  app.exec(
    `const dialog = document.querySelector(".held-change");
     return dialog && { title: dialog.querySelector("h2").textContent, texts: [...dialog.querySelectorAll("pre.held-lines")].map((pre) => pre.textContent) };`,
  );

/**
 * Shows a view as the author does, with a click in the sidebar, and waits until it is drawn.
 * False when it is not (a question came up over the sidebar meanwhile): the edit is skipped.
 */
async function showView(app, view) {
  const active = () => app.exec(`return document.querySelector('.sidebar [data-view="' + arguments[0] + '"]')?.classList.contains("active") ?? false`, view);
  if (await active()) return true;
  await clickFound(app, `return document.querySelector('.sidebar [data-view="' + arguments[0] + '"]')`, view);
  return app.waitFor(active, `the ${view} view`, 5000).then(
    () => true,
    () => false,
  );
}

/** Shows the source editor beside the preview; false when the editor view is not drawn. */
async function showCode(app) {
  const present = (selector) => app.exec(`return !!document.querySelector(arguments[0])`, selector);
  const appears = (selector, what) => app.waitFor(() => present(selector), what, 5000).then(() => true, () => false);
  if (await present(".org-editor .cm-content")) return true;
  if (!(await present(".editor-options-row button[aria-pressed]"))) {
    if (!(await appears(".editor-top-bar .icon-btn", "the editor's bar"))) return false;
    await app.exec(`document.querySelector(".editor-top-bar .icon-btn").click()`);
    if (!(await appears(".editor-options-row button[aria-pressed]", "the options row"))) return false;
  }
  await app.exec(`document.querySelector(".editor-options-row button[aria-pressed]").click()`);
  return appears(".org-editor .cm-content", "the source editor");
}

/**
 * The author's edits, each in one place: the element clicked, the caret at the end of the text,
 * the marker typed, a pause (while which the other program may change that very line), a few
 * letters more, then what makes a view write (its save button, or leaving the block).
 */
const EDITS = {
  async source(app) {
    if (!(await showView(app, "editor")) || !(await showCode(app))) return null;
    const line = await clickFound(
      app,
      `const lines = [...document.querySelectorAll(".org-editor .cm-line")].filter((l) => /^(Paragraphe|Ajout|Inséré) /.test(l.textContent));
       return lines[Math.floor(arguments[0] * lines.length)] ?? null;`,
      random(),
    );
    if (!line) return null;
    // The end of the line the caret is on: End would stop at the end of its first row once the
    // line has grown long enough to wrap.
    await app.exec(`const view = document.querySelector(".org-editor .cm-content").cmTile.root.view;
      view.dispatch({ selection: { anchor: view.state.doc.lineAt(view.state.selection.main.head).to } });`);
    return { key: "livre", base: stripped(line.text) };
  },
  async preview(app) {
    if (!(await showView(app, "editor"))) return null;
    const block = await clickFound(
      app,
      `const blocks = [...document.querySelectorAll('.preview-content [data-line-start][contenteditable="true"], .preview-content [data-line-start] [contenteditable="true"]')]
         .filter((b) => /^(Paragraphe|Ajout|Inséré) /.test(b.textContent));
       return blocks[Math.floor(arguments[0] * blocks.length)] ?? null;`,
      random(),
    );
    if (!block) return null;
    // The end of the block, not of its first row (a long paragraph wraps).
    await ctrlEnd(app);
    return { key: "livre", base: stripped(block.text), done: (app) => clickFound(app, `return document.querySelector(".preview-status-line")`) };
  },
  async characters(app) {
    if (!(await showView(app, "characters"))) return null;
    const name = await clickFound(
      app,
      `const buttons = [...document.querySelectorAll(".character-list .char-btn")];
       return buttons[Math.floor(arguments[0] * buttons.length)] ?? null;`,
      random(),
    );
    if (!name) return null;
    const fieldName = pick(["objectifs", "personnalité"]);
    await app.waitFor(() => app.exec(`return document.querySelector(".character-detail h3")?.textContent === arguments[0]`, name.text.trim()), "the sheet chosen", 5000).catch(() => undefined);
    const field = await clickFound(
      app,
      `return [...document.querySelectorAll(".field-grid label")].find((l) => l.querySelector("span")?.textContent === arguments[0])?.querySelector("input") ?? null`,
      fieldName,
    );
    if (!field) return null;
    await keys(app, "\uE010");
    return {
      key: "personnages",
      base: stripped(`- ${fieldName}: ${field.text}`),
      done: (app) => clickFound(app, `return [...document.querySelectorAll(".character-detail-actions .btn.primary")].find((b) => b.textContent.includes("Enregistrer")) ?? null`),
    };
  },
  async glossary(app) {
    if (!(await showView(app, "glossary"))) return null;
    const term = await clickFound(
      app,
      `const buttons = [...document.querySelectorAll(".glossary-list li button")];
       return buttons[Math.floor(arguments[0] * buttons.length)] ?? null;`,
      random(),
    );
    if (!term) return null;
    await app.waitFor(() => app.exec(`return !!document.querySelector(".glossary-edit textarea")`), "the definition", 5000);
    const area = await clickFound(app, `return document.querySelector(".glossary-edit textarea")`);
    await ctrlEnd(app);
    return { key: "glossaire", base: stripped(`   ${area.text}`), done: (app) => clickFound(app, `return document.querySelector(".glossary-edit .btn.primary")`) };
  },
  async tasks(app) {
    if (!(await showView(app, "tasks"))) return null;
    const task = await clickFound(
      app,
      `const buttons = [...document.querySelectorAll(".task-row .task-row-btn")];
       return buttons[Math.floor(arguments[0] * buttons.length)] ?? null;`,
      random(),
    );
    if (!task) return null;
    await sleep(200);
    const area = await clickFound(app, `return document.querySelector(".task-detail textarea")`);
    if (!area) return null;
    await ctrlEnd(app);
    return { key: "taches", base: stripped(area.text.split("\n").pop()), done: (app) => clickFound(app, `return document.querySelector(".tasks-view h2")`) };
  },
  async bibliography(app) {
    if (!(await showView(app, "bibliography"))) return null;
    // A line drawn near the end (the text scrolls within the editor), clicked: the caret is in it.
    const line = await clickFound(app, `const lines = document.querySelectorAll('.bib-editor .cm-content[contenteditable="true"] .cm-line'); return lines[lines.length - 1] ?? null;`);
    if (!line) return null;
    // A new entry at the end, its note field open: the marker goes in it.
    await app.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "\uE010" }, { type: "keyUp", value: "\uE010" }, { type: "keyUp", value: "\uE009" }] }],
    });
    await app.call("DELETE", "/actions");
    await keys(app, "@misc{auteur,\uE007  note = {");
    let closed = false;
    return {
      key: "bibliographie",
      base: null,
      done: async (app) => {
        // The entry is closed once; a click that did not save is only clicked again.
        if (!closed) await keys(app, "\uE007  }\uE007}\uE007");
        closed = true;
        return clickFound(app, `return document.querySelector(".bibliography-view .view-header-actions .btn.primary:not([disabled])")`);
      },
    };
  },
};

const AUTHOR_VIEWS = process.env.VELMORA_SOAK_VIEWS ? process.env.VELMORA_SOAK_VIEWS.split(",") : Object.keys(EDITS);
for (const view of AUTHOR_VIEWS) if (!EDITS[view]) throw new Error(`VELMORA_SOAK_VIEWS: no such view « ${view} »`);

test("soak: the author and another program edit the same files at random; nothing is lost unless the author was told", async () => {
  const dir = makeBook(initial.livre, { "personnages.org": initial.personnages, "glossaire.org": initial.glossaire, "taches.org": initial.taches, [BIB]: BIB_INITIAL });
  const other = new OtherProgram(dir);
  const app = await App.launch();
  const problems = [];
  const typed = []; // { marker, key, where }
  const held = []; // { title, mine, theirs }
  let typing = null; // { key, base } while the author pauses in a line
  console.log(`   soak: ${SECONDS} s, seed ${SEED}`);
  try {
    await openBook(app, dir);
    // What the page says and holds, recorded in the page as it happens: every notice, and
    // every marker the book's texts have held.
    await app.exec(`
      window.__soak = { toasts: [], seen: new Set() };
      new MutationObserver((records) => {
        for (const record of records) for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue;
          for (const toast of [node, ...node.querySelectorAll(".toast")]) if (toast.matches(".toast")) window.__soak.toasts.push(toast.textContent);
        }
      }).observe(document.body, { childList: true, subtree: true });
      setInterval(() => {
        const book = window.__velmoraBook, store = window.__velmoraStore;
        if (!book || !store) return;
        for (const key of ["livre", "personnages", "glossaire", "taches"]) for (const m of store.getFileContent(key).match(/\\b[AO]\\d+/g) ?? []) window.__soak.seen.add(m);
        for (const m of book.textOf(book.project?.path + "/${BIB}")?.match(/\\b[AO]\\d+/g) ?? []) window.__soak.seen.add(m);
      }, 200);`);

    /** Answers a held change with the author's text, as the author of this session does. */
    const answerHeld = async () => {
      let answered = 0;
      for (let shown = await heldShown(app); shown; shown = await heldShown(app), answered++) {
        held.push({ title: shown.title, mine: shown.texts[0], theirs: shown.texts[1] });
        await clickFound(app, `return document.querySelector(".held-change .held-keep-mine")`);
        await app.waitFor(async () => JSON.stringify(await heldShown(app)) !== JSON.stringify(shown), "the held change answered", 10000);
      }
      return answered;
    };

    const deadline = Date.now() + SECONDS * 1000;
    const outside = (async () => {
      while (Date.now() < deadline) {
        await sleep(between(800, 2500));
        const key = pick(Object.keys(FILES));
        const draw = random();
        if (typing && draw < 0.4) {
          if (typing.key === "bibliographie") await other.appendEntry();
          else await other.touch(typing.key, typing.base);
        }
        else if (draw < 0.55) other.append(key);
        else if (draw < 0.8) await other.insert(key);
        else await other.touch(key);
      }
    })();

    let n = 0;
    let missed = 0;
    const skipped = [];
    const misplaced = [];
    while (Date.now() < deadline) {
      await answerHeld();
      // The hand moves to the next place, once any question that came meanwhile is answered.
      await sleep(between(300, 1200));
      await answerHeld();
      const where = pick(AUTHOR_VIEWS);
      // A question can come up over the view at any moment (the watch, a write): a click it
      // caught reaches no field, and the edit is simply not made.
      const target = await EDITS[where](app).catch((error) => {
        skipped.push(`${where}: ${String(error?.message ?? error).split("\n")[0]}`);
        return null;
      });
      if (!target) continue;
      // A preview drawn anew between the look and the click (a view just shown, its blocks still
      // being laid out) puts the caret in another block than the one looked at, a blank line
      // maybe: the author looks again rather than type there. Counted, to be seen in the summary.
      if (where === "preview") {
        const caretIn = await app.exec(`return document.activeElement?.closest?.("[data-line-start]")?.textContent ?? null`);
        if (stripped(caretIn ?? "") !== target.base) {
          misplaced.push(`${caretIn === "" ? "a blank line" : `« ${caretIn} »`} for « ${target.base} »`);
          continue;
        }
      }
      const marker = `A${++n}`;
      await keys(app, ` ${marker}`);
      // Keys pressed while the view drew its element anew reach nothing: no edit was made.
      if (!(await app.exec(`const e = document.activeElement; return !!e && (e.value ?? e.textContent ?? "").includes(arguments[0])`, marker))) {
        missed++;
        continue;
      }
      typing = target;
      await sleep(between(300, 3500));
      typing = null;
      const tail = pick(["", "b", "bc", "xyz"]);
      // A question that came up during the pause stands over the field: these keys may reach nothing.
      const questioned = !!(await heldShown(app));
      await keys(app, tail);
      typed.push({ marker, tail, questioned, key: target.key, where, base: target.base, at: Date.now() });
      // A question that came meanwhile stands over the view: answered first.
      await answerHeld();
      if (target.done) await target.done(app);
      // The marker reaches the book's text, or a held change showing it.
      let clickedAt = Date.now();
      await app
        .waitFor(
          async () => {
            // Held changes are answered as they come (one may wait behind another); a question
            // that stood over the view's save button is followed by the click it stopped.
            if ((await answerHeld()) > 0 && target.done) await target.done(app);
            const reached = (await app.exec(`return window.__soak.seen.has(arguments[0])`, marker)) || held.some((h) => h.mine.includes(marker));
            // A list that grew under the pointer (another program's records taken in between the
            // button's place being read and the click) takes the click: the author clicks again.
            if (!reached && target.done && Date.now() - clickedAt > 3000) {
              await target.done(app);
              clickedAt = Date.now();
            }
            return reached;
          },
          `${marker}`,
          10000,
        )
        .catch(async () => {
          // What the window shows then, for the report.
          const shown = await app.exec(
            `const fields = [...document.querySelectorAll("input, textarea, .cm-line, [contenteditable]")].filter((e) => (e.value ?? e.textContent).includes(arguments[0]));
             return { focus: document.activeElement?.outerHTML.slice(0, 200), holding: fields.map((e) => e.outerHTML.slice(0, 200)), view: document.querySelector(".sidebar .nav-btn.active")?.textContent };`,
            marker,
          );
          await screenshot(app, `/tmp/velmora-soak-${marker}.png`);
          problems.push(`${marker}, typed in ${where} (${target.key}, line « ${target.base} »), never reached the book's text; the window: ${JSON.stringify(shown)}`);
        });
      await answerHeld();
    }
    await outside;

    // Everything written: the views hand over what they hold, held changes are answered, and
    // the book has nothing unsaved through two looks at the disk.
    await showView(app, "editor");
    let quiet = 0;
    const flushDeadline = Date.now() + 60000;
    while (quiet < 3 && Date.now() < flushDeadline) {
      await answerHeld();
      await sleep(3000);
      const dirty = await app.exec(`return window.__velmoraBook.isDirty || getComputedStyle(document.querySelector(".dirty-badge")).visibility !== "hidden" || !!document.querySelector(".held-change")`);
      quiet = dirty ? 0 : quiet + 1;
    }
    assert(quiet >= 3, "the book still has unsaved text a minute after the edits stopped");
    const report = await app.exec(`return { toasts: window.__soak.toasts, seen: [...window.__soak.seen] }`);
    const status = await app.quit(30000);
    assert(status && status.code === 0, `the window did not close normally: ${JSON.stringify(status)}`);

    // --- the disk ------------------------------------------------------------------------------
    const disk = Object.fromEntries(Object.keys(FILES).map((key) => [key, readFileSync(join(dir, FILES[key]), "utf8")]));
    // The bibliography: its first entry, then whole entries only (every brace closed), each marker once.
    disk.bibliographie = readFileSync(join(dir, BIB), "utf8");
    if (!disk.bibliographie.startsWith(BIB_INITIAL)) problems.push(`${BIB} lost its first entry: ${JSON.stringify(disk.bibliographie.slice(0, 80))}`);
    let depth = 0;
    for (const c of disk.bibliographie) if ((depth += c === "{" ? 1 : c === "}" ? -1 : 0) < 0) break;
    if (depth !== 0) problems.push(`${BIB} holds an entry cut or written twice (braces unbalanced): ${JSON.stringify(disk.bibliographie)}`);
    const onDisk = new Map();
    for (const [key, text] of Object.entries(disk)) for (const marker of markersIn(text)) onDisk.set(marker, [...(onDisk.get(marker) ?? []), key]);
    for (const [marker, keys] of onDisk) if (keys.length > 1 || markersIn(disk[keys[0]]).filter((m) => m === marker).length > 1) problems.push(`${marker} is on disk more than once (${keys.join(", ")})`);
    const replacedNotices = report.toasts.filter((t) => t.includes("votre texte les remplace"));
    // Lines the author was shown as replaced or held, and chose to replace.
    const toldGone = new Set([...held.flatMap((h) => h.theirs.split("\n")), ...replacedNotices.flatMap((t) => t.slice(t.lastIndexOf("« ") + 2).replace(/ ».*$/, "").split(" / "))].map(stripped));
    for (const key of Object.keys(FILES)) {
      const lines = stripped(disk[key]).split("\n");
      const made = other.model[key].split("\n");
      const known = new Set(made);
      // Every line is one that either side made, whole, and once.
      for (const line of lines) if (!known.has(line)) problems.push(`${FILES[key]} holds a line no one made: « ${line} »`);
      const counted = new Map();
      for (const line of lines) if (line.trim() !== "") counted.set(line, (counted.get(line) ?? 0) + 1);
      for (const [line, count] of counted) if (count > 1) problems.push(`${FILES[key]} holds « ${line} » ${count} times`);
      // The file's first lines are all there, in their order.
      const original = stripped(initial[key]).split("\n").filter((line) => line.trim() !== "");
      let at = 0;
      for (const line of lines) if (line === original[at]) at++;
      if (at < original.length) problems.push(`${FILES[key]} lost or moved its line « ${original[at]} »`);
      // A line the other program made is there, unless the author was shown it and chose.
      for (const line of made) if (line.trim() !== "" && !counted.has(line) && !toldGone.has(line)) problems.push(`${FILES[key]} lost « ${line} » with no notice and no question`);
    }
    const seen = new Set(report.seen);
    let replaced = 0;
    let heldOut = 0;
    let raced = 0;
    for (const { marker, key, where } of typed) {
      if (!onDisk.has(marker)) problems.push(`${marker}, typed in ${where}, is not in ${FILES[key] ?? BIB}`);
    }
    // The letters typed after the pause follow their marker, once: right after it, or after the
    // other program's marker put at the line's end during the pause (the caret stood there).
    const tails = new Map(typed.map(({ marker, tail }) => [marker, tail]));
    const questioned = new Set(typed.filter((edit) => edit.questioned).map((edit) => edit.marker));
    for (const [key, text] of Object.entries(disk)) {
      for (const line of text.split("\n")) {
        const words = line.split(" ");
        for (let k = 0; k < words.length; k++) {
          const [, marker, letters] = /^([AO]\d+)(\D*)$/.exec(words[k]) ?? [];
          if (!marker) continue;
          const tail = tails.get(marker) ?? "";
          if (letters === tail || (letters === "" && questioned.has(marker))) continue;
          const next = /^O\d+(\D*)$/.exec(words[k + 1] ?? "");
          if (letters === "" && next && next[1] === tail) {
            k++;
            continue;
          }
          problems.push(`${FILES[key] ?? BIB}: « ${words[k]} » is not what was typed (« ${marker}${tail} ») in « ${line} »`);
        }
      }
    }
    for (const { marker, key, kind } of other.made) {
      if (onDisk.has(marker)) continue;
      const named = new RegExp(`\\b${marker}\\b`);
      if (replacedNotices.some((t) => named.test(t))) replaced++;
      else if (held.some((h) => named.test(h.theirs))) heldOut++;
      else if (!seen.has(marker)) {
        // Written between the page's check of the file and its own file's replacing it: the
        // page never read it. Counted apart.
        raced++;
        problems.push(`${marker} (${kind}, ${FILES[key] ?? BIB}) is gone from disk and the page never held it`);
      } else problems.push(`${marker} (${kind}, ${FILES[key] ?? BIB}) is gone from disk with no notice and no question`);
    }
    const counts = {};
    for (const { where } of typed) counts[where] = (counts[where] ?? 0) + 1;
    const kinds = {};
    for (const { kind } of other.made) kinds[kind] = (kinds[kind] ?? 0) + 1;
    console.log(
      `   soak: author ${typed.length} edits ${JSON.stringify(counts)} (${missed} key presses that reached no field, ${skipped.length} edits not begun: a question over the view, ${misplaced.length} preview clicks that landed in another block${misplaced.length ? ` ${JSON.stringify(misplaced)}` : ""}); other program ${other.made.length} edits ${JSON.stringify(kinds)} (${other.savedInPlace} saved in place); ` +
        `held ${held.length} (kept the author's); other's lines replaced with a notice ${replaced}, held out ${heldOut}, never read ${raced}; notices ${report.toasts.length}`,
    );
    assert(problems.length === 0, `seed ${SEED}:\n${problems.join("\n")}\nheld: ${JSON.stringify(held)}\nnotices: ${JSON.stringify(report.toasts)}\ntyped: ${JSON.stringify(typed)}\nlivre.org: ${JSON.stringify(disk.livre)}`);
  } finally {
    app.kill();
  }
}, { timeoutMs: SECONDS * 1000 + 240000 });
