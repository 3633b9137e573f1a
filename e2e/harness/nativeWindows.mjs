// Finding the native windows (GTK dialogs) the tests answer with xdotool.
import { execFileSync } from "node:child_process";

/**
 * The id of the first X window whose name matches `pattern`, waiting for it to appear. A
 * window destroyed while xdotool walks the tree (a tooltip, a dialog that just closed) makes
 * that walk fail with BadWindow; the next walk no longer meets it.
 */
export function findWindowByName(pattern, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const left = Math.max(deadline - Date.now(), 1000);
      const found = execFileSync("xdotool", ["search", "--sync", "--name", pattern], { encoding: "utf8", timeout: left, stdio: ["ignore", "pipe", "pipe"] });
      return found.trim().split("\n")[0];
    } catch (error) {
      if (!String(error.stderr ?? "").includes("BadWindow") || Date.now() > deadline) throw error;
    }
  }
}

const exactTitle = (title) => `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

/** Answers the native window with the given title as the author would, with xdotool key steps. */
export function answerWindow(title, ...steps) {
  const id = findWindowByName(exactTitle(title));
  execFileSync("xdotool", ["windowfocus", "--sync", id], { timeout: 10000 });
  for (const [kind, ...rest] of steps) execFileSync("xdotool", [kind, "--delay", "20", ...rest], { timeout: 20000 });
}

function windowExists(pattern) {
  try {
    return execFileSync("xdotool", ["search", "--name", pattern], { encoding: "utf8", timeout: 10000, stdio: ["ignore", "pipe", "pipe"] }).trim() !== "";
  } catch {
    return false; // xdotool exits 1 when nothing matches
  }
}

function waitUntilGone(pattern, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (!windowExists(pattern)) return true;
    execFileSync("sleep", ["0.2"]);
  }
  return false;
}

/**
 * Chooses `path` in the open-file chooser with the given title, with the keyboard: the folder
 * is entered in the location bar first (a chooser without a folder opens on recent files, where
 * a typed path is not looked up), then the file. Under load GTK may drop keys that arrive while
 * it is still loading the folder, so while the chooser stays open the author's keys are pressed
 * again, as a person would.
 */
export function chooseFileIn(title, path) {
  const pattern = exactTitle(title);
  const id = findWindowByName(pattern);
  const folder = path.slice(0, path.lastIndexOf("/") + 1);
  const keys = (...args) => execFileSync("xdotool", args, { timeout: 20000 });
  for (let attempt = 1; ; attempt += 1) {
    try {
      keys("windowfocus", "--sync", id);
      keys("key", "--delay", "20", "ctrl+l");
      keys("type", "--delay", "20", folder);
      keys("key", "--delay", "20", "Return");
      execFileSync("sleep", [String(0.5 * attempt)]);
      keys("key", "--delay", "20", "ctrl+l");
      keys("type", "--delay", "20", path);
      keys("key", "--delay", "20", "Return");
    } catch (error) {
      if (!windowExists(pattern)) return; // it closed between two keys
      if (attempt >= 4) throw error;
      continue;
    }
    if (waitUntilGone(pattern, 5000)) return;
    if (attempt >= 4) throw new Error(`the chooser "${title}" did not take ${path}`);
    console.log(`   the chooser "${title}" is still open: the keys again (${attempt + 1})`);
  }
}
