// Keystroke to painted frame in the editor view with the live preview shown, on a generated
// manuscript of 1,000,000 words, scoped to one chapter and unscoped; against a bare code editor
// (the same component, line wrapping only) holding the same text in the same page and run.
// Prints p50 and p95 of each and the ratios of the p95s.
import { App, findElement } from "../../e2e/harness/webdriver.mjs";
import {
  caretInMiddle,
  showSourceEditor as showCode,
  generatedManuscript,
  INSTALL_KEYSTROKE_PROBE as INSTALL_PROBE,
  NEXT_PAINTED_FRAME,
  sleep,
  submitBookFolder,
  summary,
  writeBook,
} from "../support/pages.mjs";

const WORDS = 1_000_000;
// Keystrokes are typed in rounds that alternate between the editor view and the bare editor,
// so that both meet the same moments of the machine's load.
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const KEYS_PER_ROUND = 40;
const KEY_GAP_MS = 70;
// The whole book typed into on a busy machine can outlast the harness's usual time-outs.
const LONG_SCRIPT_MS = 300000;

const makeBook = () =>
  writeBook("velmora-bench-book-", {
    "livre.org": generatedManuscript({ words: WORDS, seed: 7, scenes: 10, paragraphs: 20 }),
    "personnages.org": "* Personnages\n** Alice\n",
  });


async function typeKeys(app, selector, count) {
  const content = await findElement(app, selector);
  await app.exec(`document.querySelector(arguments[0]).focus()`, selector);
  await app.exec(INSTALL_PROBE);
  const keys = "Le vent soufflait fort ce soir. ";
  for (let done = 0; done < count; ) {
    const batch = [];
    for (let i = 0; i < 16 && done < count; i++, done++) {
      const key = keys[done % keys.length];
      batch.push({ type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "pause", duration: KEY_GAP_MS });
    }
    await app.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: batch }] }, LONG_SCRIPT_MS);
    // A pause now and then lets the preview catch up, as an author's pauses do.
    await sleep(400);
  }
  await sleep(300);
  void content;
  return app.exec(`return window.__keystrokes.slice()`);
}

async function openBook(app, dir) {
  await submitBookFolder(app, dir);
  await showCode(app);
}

// A bare editor holding the text the editor view's source editor holds, in its place.
async function bareEditor(app) {
  await app.exec(
    `const view = document.querySelector(".org-editor .cm-content").cmTile.root.view;
     const EditorView = view.constructor;
     const EditorState = view.state.constructor;
     const text = view.state.doc.toString();
     document.querySelector(".editor-workspace").style.display = "none";
     const host = document.createElement("div");
     host.id = "bare-editor";
     host.style.cssText = "position:fixed;inset:0;background:#fff;";
     document.body.appendChild(host);
     const bare = new EditorView({ state: EditorState.create({ doc: text, extensions: [EditorView.lineWrapping] }), parent: host });
     host.firstChild.style.height = "100%";
     host.querySelector(".cm-scroller").style.overflow = "auto";
     const doc = bare.state.doc;
     let line = doc.line(Math.max(1, Math.floor(doc.lines / 2)));
     while (line.number < doc.lines && line.length < 10) line = doc.line(line.number + 1);
     bare.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
     bare.focus();
     window.__bare = bare;`,
  );
  await sleep(1500);
}

async function removeBare(app) {
  await app.exec(`window.__bare.destroy(); document.getElementById("bare-editor").remove(); document.querySelector(".editor-workspace").style.display = "";`);
  await sleep(500);
}

// The book context's own share of a keystroke: the same one-character edit of the editor's text
// handed to it directly, with the editor view away, timed to the next painted frame.
async function bookContextAlone(app) {
  await app.exec(`window.__velmoraBook.setCurrentView("dashboard")`);
  await sleep(1500);
  await app.call("POST", "/timeouts", { script: LONG_SCRIPT_MS });
  const samples = await app.call(
    "POST",
    "/execute/sync",
    {
      script: `const book = () => window.__velmoraBook;
     const frame = () => ${NEXT_PAINTED_FRAME};
     const samples = [];
     for (let i = 0; i < arguments[0]; i++) {
       const text = book().editorContent;
       const at = text.length >> 1;
       const start = performance.now();
       book().setEditorContent(text.slice(0, at) + "x" + text.slice(at));
       await frame();
       samples.push(performance.now() - start);
       await new Promise((resolve) => setTimeout(resolve, 70));
     }
     book().setCurrentView("editor");
     return samples;`,
      args: [ROUNDS * KEYS_PER_ROUND],
    },
    LONG_SCRIPT_MS + 10000,
  );
  await app.call("POST", "/timeouts", { script: 30000 });
  return samples;
}

async function alternate(app, what) {
  const editor = [];
  const bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    await caretInMiddle(app);
    editor.push(...(await typeKeys(app, ".org-editor .cm-content", KEYS_PER_ROUND)));
    await bareEditor(app);
    bare.push(...(await typeKeys(app, "#bare-editor .cm-content", KEYS_PER_ROUND)));
    await removeBare(app);
  }
  return [summary(`editor + preview, ${what}`, editor), summary(`bare editor, ${what}`, bare)];
}

async function main() {
  const dir = makeBook();
  const app = await App.launch();
  const results = [];
  try {
    await openBook(app, dir);

    // Scoped to the first chapter, as the manuscript opens.
    results.push(...(await alternate(app, "one chapter")));
    results.push(summary("book context alone, one chapter", await bookContextAlone(app)));
    await showCode(app);

    // The whole manuscript.
    await app.exec(`window.__velmoraBook.setScopedHeadingLine(null)`);
    await app.waitFor(
      () => app.exec(`return document.querySelector(".org-editor .cm-content").cmTile.root.view.state.doc.length > 5000000`),
      "the whole manuscript in the editor",
      60000,
    );
    await sleep(3000);
    results.push(...(await alternate(app, "whole book")));
    results.push(summary("book context alone, whole book", await bookContextAlone(app)));
  } finally {
    await app.quit();
  }
  for (const r of results) console.log(`${r.label.padEnd(32)} n=${r.n}  p50 ${r.p50.toFixed(1)} ms  p95 ${r.p95.toFixed(1)} ms`);
  const ratio = (a, b) => (results[a].p95 / results[b].p95).toFixed(2);
  console.log(`p95 ratio, one chapter:  ${ratio(0, 1)}x the bare editor (target at most 1.5x)`);
  console.log(`p95 ratio, whole book:   ${ratio(3, 4)}x the bare editor (target at most 1.5x)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
