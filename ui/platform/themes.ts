/**
 * The colour themes. The theme in force is the document element's `data-theme` attribute; the
 * style sheet picks the colours from it. There is no theme state beyond that and the store.
 */
export type ThemeId = "dark" | "light" | "doom-nord" | "rose";

/** In cycle order; the labels are the same in every interface language. */
export const THEMES: readonly { id: ThemeId; label: string }[] = [
  { id: "dark", label: "Sombre" },
  { id: "light", label: "Clair" },
  { id: "doom-nord", label: "Doom Nord" },
  { id: "rose", label: "Rose bonbon" },
];

const THEME_KEY = "velmora-gui-theme";
const DEFAULT_THEME: ThemeId = "dark";

/** Sent on the window when a theme changes outside the pickers, so they read the store again. */
export const THEME_CHANGED_EVENT = "theme-changed";

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && THEMES.some((theme) => theme.id === value);
}

export function loadTheme(): ThemeId {
  try {
    const stored = globalThis.localStorage?.getItem(THEME_KEY);
    return isThemeId(stored) ? stored : DEFAULT_THEME;
  } catch {
    return DEFAULT_THEME;
  }
}

export function applyTheme(id: ThemeId): void {
  document.documentElement.setAttribute("data-theme", id);
}

export function saveTheme(id: ThemeId): void {
  try {
    globalThis.localStorage?.setItem(THEME_KEY, id);
  } catch {
    // Not remembered for the next start, but still shown now.
  }
  applyTheme(id);
}

export function nextThemeId(id: string): ThemeId {
  const index = THEMES.findIndex((theme) => theme.id === id);
  return THEMES[(index + 1) % THEMES.length].id;
}

/** Stores and shows the theme after the stored one; returns it. */
export function cycleTheme(): ThemeId {
  const next = nextThemeId(loadTheme());
  saveTheme(next);
  return next;
}
