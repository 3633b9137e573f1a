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
