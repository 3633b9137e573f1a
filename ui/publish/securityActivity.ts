/**
 * The one security action under way, shared by every security panel of the page. An encryption
 * keeps running when its panel goes away (the author switched views); a panel shown meanwhile
 * must not start a second one on the same folder, so the claim lives here and not in a panel.
 */
import { useSyncExternalStore } from "react";

export type SecurityAction = "encrypt" | "decrypt" | "keys";

let running: SecurityAction | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** Takes the page's only slot for `action`; false when another action holds it. */
export function claimSecurityAction(action: SecurityAction): boolean {
  if (running !== null) return false;
  running = action;
  notify();
  return true;
}

export function releaseSecurityAction(action: SecurityAction): void {
  if (running !== action) return;
  running = null;
  notify();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The action under way anywhere on the page, or null. */
export function useRunningSecurityAction(): SecurityAction | null {
  return useSyncExternalStore(subscribe, () => running);
}
