/**
 * The shell waits for the page before the window closes: what is registered here runs, and is
 * awaited for a bounded time (which a hook still writing may stretch by saying so), when the
 * author closes the window.
 *
 * A hook whose text could not be written answers `STAY_OPEN`: the window then stays open, and
 * the page asks the author what to do. Letting the text go, the page closes the window with
 * `closeWindowNow`, which does not run the hooks again. A hook that throws does not keep the
 * window open, and a page that takes longer than the shell's wait cannot either.
 */
import type { CloseHook, CloseHookAnswer, Unregister, VelmoraChannel } from "./channel";

/** The answer of a close hook that keeps the window open. */
export const STAY_OPEN: Exclude<CloseHookAnswer, void> = "stay";

function bridge(): Partial<VelmoraChannel> | undefined {
  return (globalThis as { velmora?: Partial<VelmoraChannel> }).velmora;
}

/** Registers `hook`; returns its removal. Without the shell (tests, a plain browser) nothing runs. */
export function registerCloseHook(hook: CloseHook): Unregister {
  const shell = bridge();
  if (!shell || typeof shell.registerCloseHook !== "function") return () => undefined;
  return shell.registerCloseHook(hook);
}

/** Closes the window at once, its close hooks not run again. Without the shell nothing happens. */
export function closeWindowNow(): void {
  const shell = bridge();
  if (shell && typeof shell.closeWindow === "function") shell.closeWindow();
}
