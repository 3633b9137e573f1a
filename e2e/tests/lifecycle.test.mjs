import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test, assert, assertEqual } from "../harness/runner.mjs";
import { App, makeHome, tempFolder } from "../harness/webdriver.mjs";

test("closing the window first lets the page flush its pending writes, then exits with 0", async () => {
  const app = await App.launch();
  const dir = tempFolder();
  const paths = ["slow", "quick", "removed", "after-failure"].map((name) => join(dir, `${name}.org`));
  await app.exec(
    `const [slow, quick, removed, afterFailure] = arguments[0];
     const write = (path, content) => window.velmora.invoke("write_text_file", { path, content });
     // A pending edit that takes a while to reach the disk, as a debounced save would.
     window.velmora.registerCloseHook(async () => {
       await new Promise((resolve) => setTimeout(resolve, 700));
       await write(slow, "dernière phrase");
     });
     window.velmora.registerCloseHook(() => { write(quick, "sync hook"); });
     const unregister = window.velmora.registerCloseHook(() => write(removed, "must not run"));
     unregister();
     window.velmora.registerCloseHook(() => { throw new Error("a failing hook"); });
     window.velmora.registerCloseHook(async () => { await write(afterFailure, "others still run"); });`,
    paths,
  );
  await app.call("DELETE", "/window", undefined, 20000);
  const status = await app.waitForExit();
  assertEqual(status, { code: 0, signal: null }, "exit status");
  const [slow, quick, removed, afterFailure] = paths;
  assertEqual(readFileSync(slow, "utf8"), "dernière phrase", "the slow hook's write");
  assertEqual(readFileSync(quick, "utf8"), "sync hook", "the plain hook's write");
  assertEqual(readFileSync(afterFailure, "utf8"), "others still run", "a failing hook does not stop the others");
  assert(!existsSync(removed), "an unregistered hook does not run");
});

test("a close hook that never finishes, or a dialog left open, delays closing only by the bounded wait", async () => {
  const app = await App.launch();
  await app.exec(`window.velmora.registerCloseHook(() => new Promise(() => {}));
    window.velmora.invoke("plugin:dialog|message", { title: "Laissé ouvert", message: "personne ne répond" });`);
  await app.call("DELETE", "/window", undefined, 20000);
  assertEqual(await app.waitForExit(30000), { code: 0, signal: null }, "exit status");
});

test("localStorage persists from one start to the next in the per-user folder", async () => {
  const home = makeHome();
  const first = await App.launch({ home });
  await first.exec(`localStorage.setItem("velmora-gui-theme", "sombre"); localStorage.setItem("velmora-gui:lang", "en");`);
  assertEqual(await first.quit(), { code: 0, signal: null }, "first start's exit");
  assert(existsSync(join(home, ".local/share/org.velmora.gui")), "the data folder is named by the identifier");

  const second = await App.launch({ home });
  try {
    assertEqual(
      await second.exec(`return [localStorage.getItem("velmora-gui-theme"), localStorage.getItem("velmora-gui:lang")]`),
      ["sombre", "en"],
      "stored values after a restart",
    );
  } finally {
    await second.quit();
  }
  const other = await App.launch();
  try {
    assertEqual(await other.exec(`return localStorage.getItem("velmora-gui-theme")`), null, "another user's home starts empty");
  } finally {
    await other.quit();
  }
});
