// The main process decodes a book's pictures into bounded copies: its peak memory with six
// pictures of 10950 x 10950 (360 MB each decoded: two bitmaps, two JPEGs, a PNG and a WebP)
// must stay near its peak with the same six at 1000 x 1000. Each book is shown in a fresh
// start of the application with an empty thumbnail cache: the preview's first pictures, the
// moodboard's grid, and the viewer on every picture.
import { execFileSync } from "node:child_process";
import { mkdirSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { App, makeHome } from "../../e2e/harness/webdriver.mjs";
import { memoryOf } from "../../e2e/harness/processes.mjs";
import { submitBookFolder, writeBook } from "../support/pages.mjs";

const NAMES = ["scan-1.bmp", "scan-2.bmp", "photo-1.jpg", "photo-2.jpg", "plan.png", "carte.webp"];

// An uncompressed 24-bit bitmap of black pixels, its rows a hole in a sparse file.
function writeBitmap(path, side) {
  const stride = Math.ceil((side * 3) / 4) * 4;
  const header = Buffer.alloc(54);
  header.write("BM", 0);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(side, 18);
  header.writeInt32LE(side, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  writeFileSync(path, header);
  truncateSync(path, 54 + stride * side);
}

function makeBook(side) {
  const livre = `* Chapitre\nTexte.\n\n${NAMES.map((name) => `[[file:images/${name}]]`).join("\n\n")}\n`;
  const dir = writeBook(`velmora-bench-pictures-${side}-`, { "livre.org": livre });
  const images = join(dir, "images");
  mkdirSync(images, { recursive: true });
  for (const name of NAMES) {
    const path = join(images, name);
    if (name.endsWith(".bmp")) writeBitmap(path, side);
    // Noise, so that the JPEGs, the PNG and the WebP are pictures of real weight.
    else execFileSync("vips", ["gaussnoise", path, String(side), String(side)]);
  }
  return dir;
}

async function measure(dir) {
  const app = await App.launch({ home: makeHome("velmora-bench-pictures-home-") });
  try {
    const started = Date.now();
    await submitBookFolder(app, dir);
    // Every picture the selector finds is drawn (not refused), or only the first.
    const shown = (selector, onlyFirst = false) =>
      app.exec(
        `const images = [...document.querySelectorAll(arguments[0])].slice(0, arguments[1] ? 1 : undefined);
         return images.length > 0 && images.every((i) => i.complete && i.naturalWidth > 0 && !i.hasAttribute("data-refused"));`,
        selector,
        onlyFirst,
      );
    // The preview loads its pictures as they come near the visible area: the first ones.
    await app.waitFor(() => shown(".preview-content figure img", true), "the preview's first picture", 300000);
    await app.exec(`document.querySelector(".sidebar [data-view=moodboard]").click()`);
    await app.waitFor(() => app.exec(`return document.querySelectorAll(".mood-item img").length === ${NAMES.length}`), "the grid", 60000);
    await app.waitFor(() => shown(".mood-item img"), "the grid's pictures", 300000);
    await app.exec(`document.querySelector(".mood-item-open").click()`);
    for (let k = 0; k < NAMES.length; k++) {
      await app.waitFor(() => shown(".mood-lightbox-img"), "the viewer's picture", 300000);
      await app.exec(`document.querySelector(".mood-lightbox-nav.next").click()`);
    }
    return { ...memoryOf(app.pid), seconds: (Date.now() - started) / 1000 };
  } finally {
    await app.quit();
  }
}

const small = await measure(makeBook(1000));
const large = await measure(makeBook(10950));
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
console.log(`six pictures of  1000 x  1000: main process peak ${mib(small.peak)}, at the end ${mib(small.now)}, shown in ${small.seconds.toFixed(0)} s`);
console.log(`six pictures of 10950 x 10950: main process peak ${mib(large.peak)}, at the end ${mib(large.now)}, shown in ${large.seconds.toFixed(0)} s`);
console.log(`peak ratio 10950 / 1000: ${(large.peak / small.peak).toFixed(2)} (target at most 1.5)`);
