/**
 * The shell waits for the page before the window closes: what is registered here runs, and is
 * awaited for a bounded time, when the author closes the window.
 */
import type { Unregister, VelmoraChannel } from "./channel";

/** Registers `hook`; returns its removal. Without the shell (tests, a plain browser) nothing runs. */
export function registerCloseHook(hook: () => Promise<void> | void): Unregister {
  const bridge = (globalThis as { velmora?: Partial<VelmoraChannel> }).velmora;
  if (!bridge || typeof bridge.registerCloseHook !== "function") return () => undefined;
  return bridge.registerCloseHook(hook);
}
