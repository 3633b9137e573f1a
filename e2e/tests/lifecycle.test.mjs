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

test("a close hook with text it could not write keeps the window open until the page closes it", async () => {
  const app = await App.launch();
  const runs = join(tempFolder(), "runs.txt");
  await app.exec(
    `let runs = 0;
     window.velmora.registerCloseHook(async () => {
       runs += 1;
       await window.velmora.invoke("write_text_file", { path: arguments[0], content: String(runs) });
       return "stay";
     });
     window.velmora.registerCloseHook(() => undefined);`,
    runs,
  );
  // The page asks to close as the window's close button does; the driver's own closing would
  // take the window away from the session for good.
  await app.exec(`window.close()`);
  await app.waitFor(() => existsSync(runs), "the close hooks");
  // Past the bounded wait for the hooks, the page still answers: the window waits for the
  // author's answer to the page's question, however long it takes.
  await new Promise((resolve) => setTimeout(resolve, 6000));
  assertEqual(await app.exec(`return document.readyState`), "complete", "the page after the wait");
  assertEqual(app.child.exitCode, null, "the application after the wait");
  // Another close runs the hooks again; the page's own closing does not.
  await app.exec(`window.close()`);
  await app.waitFor(() => readFileSync(runs, "utf8") === "2", "the second run of the hooks");
  // The window may be gone before the driver has the script's answer, which fails its call.
  await app.exec(`window.velmora.closeWindow()`).catch(() => undefined);
  assertEqual(await app.waitForExit(), { code: 0, signal: null }, "exit status");
  assertEqual(readFileSync(runs, "utf8"), "2", "runs of the hook");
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
