// The moodboard grid must draw thumbnails the size of its cells, never the photographs
// themselves nor the viewer's large copies: the web process's
// peak memory with 300 photographs of 6000 x 4000 pixels, scrolled through to the last one,
// against the same grid of 30 photographs, each in a fresh start of the application.
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome, tempFolder } from "../../e2e/harness/webdriver.mjs";
import { memoryOf, webProcessOf } from "../../e2e/harness/processes.mjs";
import { sleep, submitBookFolder, writeBook } from "../support/pages.mjs";

function makeBook(photo, count) {
  const dir = writeBook("velmora-bench-mood-", { "livre.org": "* Chapitre\nTexte.\n" });
  mkdirSync(join(dir, "inspirations"), { recursive: true });
  // The same photograph under many names: each name is its own picture for the thumbnails.
  for (let k = 1; k <= count; k++) linkSync(photo, join(dir, "inspirations", `photo_${String(k).padStart(3, "0")}.jpg`));
  return dir;
}

async function measure(dir, home) {
  const app = await App.launch({ home });
  try {
    await submitBookFolder(app, dir);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".editor-workspace .preview-content [data-line-start]") && !window.__velmoraBook.bookLoading`), "the book", 60000);
    const before = memoryOf(webProcessOf(app.pid)).now;
    await app.exec(`document.querySelector(".sidebar [data-view=moodboard]").click()`);
    // The grid draws the rows near its visible part only: it is there once its first pictures are.
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".mood-item img").length > 0`), "the grid", 60000);

    // Scrolled down a screen at a time, each screen's thumbnails waited for.
    const started = Date.now();
    for (;;) {
      await app.waitFor(
        () =>
          app.exec(`
            const view = document.querySelector(".moodboard-view").getBoundingClientRect();
            return [...document.querySelectorAll(".mood-item img")]
              .filter((i) => { const b = i.getBoundingClientRect(); return b.bottom > view.top && b.top < view.bottom; })
              .every((i) => i.complete && i.naturalWidth > 0);`),
        "the visible thumbnails",
        180000,
      );
      const atEnd = await app.exec(`
        const view = document.querySelector(".moodboard-view");
        const end = view.scrollTop + view.clientHeight >= view.scrollHeight - 2;
        view.scrollBy(0, view.clientHeight);
        return end;`);
      if (atEnd) break;
      await sleep(150);
    }
    await sleep(1000);
    const shown = await app.exec(`return [...document.querySelectorAll(".mood-item img")].map((i) => [decodeURIComponent(i.src).includes("/thumbnails/"), i.naturalWidth])`);
    const fromCache = shown.filter(([cached, width]) => cached && width <= 1600).length;
    const widest = Math.max(...shown.map(([, width]) => width));
    return { ...memoryOf(webProcessOf(app.pid)), before, fromCache, drawn: shown.length, widest, seconds: (Date.now() - started) / 1000 };
  } finally {
    await app.quit();
  }
}

const work = tempFolder("velmora-bench-photo-");
const photo = join(work, "photo.jpg");
execFileSync("convert", ["-size", "6000x4000", "gradient:navy-orange", "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "85", photo]);
const home = makeHome("velmora-bench-mood-home-");

const small = await measure(makeBook(photo, 30), home);
const large = await measure(makeBook(photo, 300), home);
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
console.log(`grid of  30: peak ${mib(small.peak)} (${mib(small.before)} before the moodboard), at the end ${mib(small.now)}, ${small.fromCache}/${small.drawn} drawn at the end from thumbnails (widest ${small.widest} px), scrolled in ${small.seconds.toFixed(0)} s`);
console.log(`grid of 300: peak ${mib(large.peak)} (${mib(large.before)} before the moodboard), at the end ${mib(large.now)}, ${large.fromCache}/${large.drawn} drawn at the end from thumbnails (widest ${large.widest} px), scrolled in ${large.seconds.toFixed(0)} s`);
console.log(`peak ratio 300 / 30: ${(large.peak / small.peak).toFixed(2)} (target at most 1.3)`);
