import { spawnSync } from "node:child_process";
import { test, sharedApp, assert, assertEqual } from "../harness/runner.mjs";
import { App, appBinary, x11WindowOf, xprop } from "../harness/webdriver.mjs";

test("the window has its title, size, minimum size and 64x64 icon", async () => {
  const app = await sharedApp();
  const window = x11WindowOf(app.pid, "Velmora GUI");
  assert(window, "no X window titled Velmora GUI belongs to the application");
  assertEqual([window.width, window.height], [1440, 900], "window size");
  assert(/minimum size: 900 by 600/.test(xprop(window.id, "WM_NORMAL_HINTS")), "minimum size hint");
  assert(/Icon \(64 x 64\)/.test(xprop(window.id, "_NET_WM_ICON")), "the default icon is 64 x 64");
  assertEqual(await app.exec("return document.title"), "Velmora GUI", "page title");

  // Asked for less than the minimum, the window stops at 900 x 600.
  await app.call("POST", "/window/rect", { width: 500, height: 400 });
  const shrunk = await app.waitFor(() => {
    const w = x11WindowOf(app.pid, "Velmora GUI");
    return w && w.width !== 1440 && w;
  }, "the resize");
  assertEqual([shrunk.width, shrunk.height], [900, 600], "size after asking for 500 x 400");
  await app.call("POST", "/window/rect", { width: 1440, height: 900 });
});

test("a start without a display writes an abort message and exits with 101", async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(appBinary, [], { env, encoding: "utf8", timeout: 30000 });
  assertEqual(result.status, 101, "exit status");
  assert(/cannot run the application/.test(result.stderr), `abort message on standard error, got: ${result.stderr}`);
});

test("a second start opens a second, independent window", async () => {
  const first = await sharedApp();
  const second = await App.launch();
  try {
    assert(x11WindowOf(second.pid, "Velmora GUI"), "the second start has its own window");
    assert(x11WindowOf(first.pid, "Velmora GUI"), "the first window is still there");
    assert(first.pid !== second.pid, "two processes");
  } finally {
    const status = await second.quit();
    assertEqual(status, { code: 0, signal: null }, "the second start's exit");
  }
});
