// Opens a generated book of 1,000,000 words (500 chapters, 200 characters, 50 plots) from the
// start screen of the real application until its frame is shown and the opening has finished,
// and prints the time as a ratio to the floor: reading the same six files one after another
// through the channel, measured in the same window. Medians of several rounds.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, findElement, makeHome, tempFolder } from "../../e2e/harness/webdriver.mjs";
import { bigBookFiles, prose } from "../support/bigBook.mjs";

const ROUNDS = 5;
function generateBook(folder) {
  const files = {
    ...bigBookFiles(500),
    "suivi_livre.csv": "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n2020-01-01T00:00:00.000Z;1;1;1;1;1;1\n",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
  return Object.keys(files).slice(0, 6).map((name) => join(folder, name));
}

// One character typed into the current chapter, until the page's work for it is done (the
// update and the drawing React does for it; the next macrotask starts after both).
async function keystrokeTime(app) {
  return app.exec(
    `const b = () => window.__velmoraBook;
     const times = [];
     for (let i = 0; i < 40; i++) {
       const t0 = performance.now();
       b().setEditorContent(b().editorContent + "x");
       await new Promise((resolve) => setTimeout(resolve, 0));
       times.push(performance.now() - t0);
     }
     await b().flushPendingWrites();
     times.sort((x, y) => x - y);
     return times[20];`,
  );
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const book = join(tempFolder("velmora-bench-book-"), "grand_livre");
mkdirSync(book);
const paths = generateBook(book);
const app = await App.launch({ home: makeHome() });
try {
  const floors = [];
  const opens = [];
  const keystrokes = [];
  for (let round = 0; round < ROUNDS; round++) {
    floors.push(
      await app.exec(
        `const t0 = performance.now();
         for (const path of arguments[0]) await window.velmora.invoke("read_text_file", { path });
         return performance.now() - t0;`,
        paths,
      ),
    );

    const field = await findElement(app, 'input[placeholder="/chemin/vers/mon_livre"]');
    await app.call("POST", `/element/${field}/clear`, {});
    await app.call("POST", `/element/${field}/value`, { text: book });
    opens.push(
      await app.exec(
        `const button = document.querySelector(".opener-section .btn.primary");
         const t0 = performance.now();
         button.click();
         for (;;) {
           await new Promise((resolve) => requestAnimationFrame(resolve));
           const b = window.__velmoraBook;
           if (b && b.project && !b.bookLoading && document.querySelector(".app-shell")) break;
           if (performance.now() - t0 > 60000) throw new Error("the book did not open");
         }
         return performance.now() - t0;`,
      ),
    );
    if (round === 0) {
      const words = await app.exec(`return window.__velmoraBook.getFileContent("livre").split(/\\s+/).filter(Boolean).length`);
      console.log(`book: ${words} words in livre.org`);
      keystrokes.push(await keystrokeTime(app));
    }
    await app.exec(`return window.__velmoraBook.closeProject()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener")`), "the start screen");
  }
  // The same keystrokes in a one-chapter book: typing must not slow down with the book's size.
  const small = join(tempFolder("velmora-bench-small-"), "petit");
  mkdirSync(small);
  for (const name of ["personnages.org", "intrigues.org", "notes_intention.org", "taches.org", "glossaire.org"]) {
    writeFileSync(join(small, name), "");
  }
  writeFileSync(join(small, "livre.org"), "* Un\n** Scène\n" + prose(500, 1).join("\n") + "\n* Deux\n");
  const field = await findElement(app, 'input[placeholder="/chemin/vers/mon_livre"]');
  await app.call("POST", `/element/${field}/clear`, {});
  await app.call("POST", `/element/${field}/value`, { text: small });
  await app.exec(`document.querySelector(".opener-section .btn.primary").click();`);
  await app.waitFor(() => app.exec(`const b = window.__velmoraBook; return b && b.project && !b.bookLoading`), "the small book");
  const smallKeystroke = await keystrokeTime(app);
  console.log(`keystroke in the large book: ${keystrokes[0].toFixed(2)} ms, in a one-chapter book: ${smallKeystroke.toFixed(2)} ms, ratio ${(keystrokes[0] / smallKeystroke).toFixed(2)}`);

  const floor = median(floors);
  const open = median(opens);
  console.log(`floor (six reads through the channel): ${floor.toFixed(1)} ms`);
  console.log(`opening from the start screen:        ${open.toFixed(1)} ms`);
  console.log(`ratio opening / floor: ${(open / floor).toFixed(2)} (at most 2)`);
} finally {
  await app.quit();
}
