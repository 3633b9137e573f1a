/**
 * The shell waits for the page before the window closes: what is registered here runs, and is
 * awaited for a bounded time, when the author closes the window.
 */
interface CloseHookBridge {
  registerCloseHook?: (hook: () => Promise<void> | void) => () => void;
}

/** Registers `hook`; returns its removal. Without the shell (tests, a plain browser) nothing runs. */
export function registerCloseHook(hook: () => Promise<void> | void): () => void {
  const bridge = (globalThis as { velmora?: CloseHookBridge }).velmora;
  if (!bridge || typeof bridge.registerCloseHook !== "function") return () => undefined;
  return bridge.registerCloseHook(hook);
}
