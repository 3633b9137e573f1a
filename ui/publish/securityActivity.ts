/**
 * The security actions under way, shared by every security panel of the page. An encryption
 * keeps running when its panel goes away (the author switched views), and a panel shown
 * meanwhile must see it. Each action holds the paths it reads and writes: a second action on
 * one of them (encrypting a folder twice, restoring into the folder being encrypted) waits,
 * while actions on other books run side by side.
 */
import { useSyncExternalStore } from "react";
import { pathsOverlap } from "./securityForm";

export type SecurityAction = "encrypt" | "decrypt";

export interface SecurityClaim {
  readonly action: SecurityAction;
  readonly paths: readonly string[];
}

let claims: readonly SecurityClaim[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly SecurityClaim[]): void {
  claims = next;
  for (const listener of Array.from(listeners)) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The claim among `running` that holds one of `paths` (or a folder around or under one), or null. */
export function claimTouching(running: readonly SecurityClaim[], paths: readonly string[]): SecurityClaim | null {
  return running.find((claim) => claim.paths.some((held) => paths.some((path) => pathsOverlap(held, path)))) ?? null;
}

/** Takes `paths` for `action`; null when an action under way holds one of them. */
export function claimSecurityPaths(action: SecurityAction, paths: readonly string[]): SecurityClaim | null {
  if (claimTouching(claims, paths)) return null;
  const claim: SecurityClaim = { action, paths: [...paths] };
  publish([...claims, claim]);
  return claim;
}

export function releaseSecurityClaim(claim: SecurityClaim): void {
  if (claims.includes(claim)) publish(claims.filter((held) => held !== claim));
}

/** The actions under way anywhere on the page; the component is drawn again when they change. */
export function useSecurityClaims(): readonly SecurityClaim[] {
  return useSyncExternalStore(subscribe, () => claims);
}

/** The actions under way, outside a component. */
export const runningSecurityClaims = (): readonly SecurityClaim[] => claims;
