/**
 * How deeply plots may nest inside one another in `intrigues.org`: a stored setting of the
 * section tree, also edited from the settings view.
 */
export const MIN_INTRIGUE_DEPTH = 1;
export const MAX_INTRIGUE_DEPTH = 4;
const DEFAULT_INTRIGUE_DEPTH = 2;
const INTRIGUE_DEPTH_KEY = "velmora-gui-intrigue-max-depth";

function clampDepth(value: number): number {
  return Math.min(MAX_INTRIGUE_DEPTH, Math.max(MIN_INTRIGUE_DEPTH, Math.round(value)));
}

/** The stored depth (its leading digits), or 2 when none is stored or it is not a number. */
export function loadIntrigueMaxDepth(): number {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(INTRIGUE_DEPTH_KEY);
  } catch {
    // a storage that cannot be read keeps the default
  }
  const parsed = stored === null ? NaN : Number.parseInt(stored, 10);
  return Number.isFinite(parsed) ? clampDepth(parsed) : DEFAULT_INTRIGUE_DEPTH;
}

/** Rounds and clamps the depth, stores it and returns what was stored. */
export function saveIntrigueMaxDepth(value: number): number {
  const depth = Number.isFinite(value) ? clampDepth(value) : MIN_INTRIGUE_DEPTH;
  try {
    localStorage.setItem(INTRIGUE_DEPTH_KEY, String(depth));
  } catch {
    // a full or refused storage keeps the depth for this session only
  }
  return depth;
}
