// Measures, for the packed application and for the floor (the same shell with an empty page):
// spawn to the page's load (its first frame follows at once) and the idle proportional memory
// (PSS) of the application's processes, and that memory again once a small book is open in
// the editor view; then the channel's round trip for 1 KB and 5 MB of
// text against the page's own JSON encoding and decoding of the same text. Prints ratios.
import { readFileSync, readdirSync, writeFileSync, existsSync, mkdtempSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { App, findElement, tempFolder } from "../../e2e/harness/webdriver.mjs";

const [appBinary, floorBinary] = process.argv.slice(2);
const runs = 9;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const match = readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      // ended meanwhile
    }
  }
  return total;
}

async function startOnce(binary) {
  const spawnedAt = Date.now();
  const app = await App.launch({ binary });
  try {
    const loadedAt = await app.exec(
      `const nav = performance.getEntriesByType("navigation")[0];
       return performance.timeOrigin + nav.loadEventEnd;`,
    );
    await sleep(2000);
    return { startMs: loadedAt - spawnedAt, pss: pssKiB(app.pid) };
  } finally {
    await app.quit();
  }
}

// Idle PSS with a small book open in the editor view (the code of the editor and the preview
// loaded, a chapter drawn), for the same number of starts.
async function openEditorOnce() {
  const dir = join(tempFolder("velmora-bench-book-"), "roman");
  mkdirSync(dir, { recursive: true });
  const files = {
    "livre.org": "#+title: Roman\n* Chapitre 1\nIl pleuvait sur la ville.\n* Chapitre 2\nLe vent tomba.\n",
    "intrigues.org": "* Intrigues\n",
    "personnages.org": "* Personnages\n** Alice\n",
    "notes_intention.org": "Notes.\n",
    "taches.org": "* Tâches\n",
    "glossaire.org": "* Glossaire\n",
    "book_meta.org": "* Objectifs\n",
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  const app = await App.launch({ binary: appBinary });
  try {
    await app.waitFor(() => app.exec(`return !!document.querySelector(".book-opener .path-field input")`), "the start screen");
    const input = await findElement(app, ".book-opener .path-field input");
    await app.call("POST", `/element/${input}/value`, { text: dir });
    await app.exec(`document.querySelector(".book-opener input").closest("section").querySelector("button.btn.primary").click()`);
    await app.waitFor(() => app.exec(`return !!document.querySelector(".preview-content [data-line-start]")`), "the editor view", 60000);
    await sleep(2000);
    return pssKiB(app.pid);
  } finally {
    await app.quit();
  }
}

async function startup() {
  const results = { app: [], floor: [] };
  for (let i = 0; i < runs; i++) {
    results.floor.push(await startOnce(floorBinary));
    results.app.push(await startOnce(appBinary));
  }
  const time = (list) => median(list.map((r) => r.startMs));
  const fastest = (list) => Math.min(...list.map((r) => r.startMs));
  const memory = (list) => median(list.map((r) => r.pss));
  const [appTime, floorTime, appMem, floorMem] = [time(results.app), time(results.floor), memory(results.app), memory(results.floor)];
  console.log(
    `start-up to page load (median of ${runs}): app ${appTime.toFixed(0)} ms, floor ${floorTime.toFixed(0)} ms, ` +
      `ratio ${(appTime / floorTime).toFixed(2)} (goal <= 1.25); fastest: app ${fastest(results.app).toFixed(0)} ms, ` +
      `floor ${fastest(results.floor).toFixed(0)} ms`,
  );
  console.log(`idle PSS of all processes: app ${(appMem / 1024).toFixed(1)} MiB, floor ${(floorMem / 1024).toFixed(1)} MiB, ratio ${(appMem / floorMem).toFixed(2)} (goal <= 1.15)`);
  const editor = [];
  for (let i = 0; i < 3; i++) editor.push(await openEditorOnce());
  const editorMem = median(editor);
  console.log(`idle PSS with a book open in the editor (median of 3): ${(editorMem / 1024).toFixed(1)} MiB, ratio ${(editorMem / floorMem).toFixed(2)} to the floor (no goal)`);
}

async function channel() {
  const dir = existsSync("/dev/shm") ? mkdtempSync("/dev/shm/velmora-bench-") : mkdtempSync(join(tmpdir(), "velmora-bench-"));
  const app = await App.launch({ binary: appBinary });
  try {
    for (const [label, size] of [["1 KB", 1024], ["5 MB", 5 * 1024 * 1024]]) {
      const path = join(dir, `payload-${size}.txt`);
      const line = "Il était une fois, dans un livre écrit en Org — « chapitre » ✓\n";
      writeFileSync(path, line.repeat(Math.ceil(size / Buffer.byteLength(line))).slice(0, size));
      const result = await app.exec(
        `const [path, repeats] = arguments;
         const text = await window.velmora.invoke("read_text_file", { path });
         // The page's clock is coarse: small calls are timed in batches.
         const batch = text.length > 100000 ? 1 : 200;
         const time = async (work) => {
           const t0 = performance.now();
           for (let i = 0; i < batch; i++) await work();
           return (performance.now() - t0) / batch;
         };
         const samples = { read: [], write: [], json: [] };
         for (let i = 0; i < repeats; i++) {
           samples.write.push(await time(() => window.velmora.invoke("write_text_file", { path: path + ".out", content: text })));
           samples.read.push(await time(() => window.velmora.invoke("read_text_file", { path })));
           samples.json.push(await time(() => JSON.parse(JSON.stringify({ content: text }))));
         }
         const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
         return { read: median(samples.read), write: median(samples.write), json: median(samples.json) };`,
        path,
        size > 10000 ? 9 : 5,
      );
      const roundTrip = result.read + result.write;
      console.log(
        `channel ${label}: write ${result.write.toFixed(3)} ms + read ${result.read.toFixed(3)} ms = ${roundTrip.toFixed(3)} ms; ` +
          `page JSON encode+decode ${result.json.toFixed(3)} ms; ratio ${(roundTrip / result.json).toFixed(2)}` +
          (size > 10000 ? " (goal <= 3)" : " (fixed cost of a call; no goal)"),
      );
    }
  } finally {
    await app.quit();
  }
}

await startup();
await channel();
