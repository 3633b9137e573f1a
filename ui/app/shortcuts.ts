/**
 * Keyboard shortcuts: the nine actions with their default combinations, the author's own
 * combinations in storage, and the key hook that turns a matching press into the shortcut event.
 * The hook only announces an action; each part of the application acts on its own ids.
 */
import { useEffect } from "react";
import { dispatchShortcut } from "../platform/shortcutEvents";

export { dispatchShortcut, OPEN_BOOK_SEARCH_EVENT, SHORTCUT_EVENT } from "../platform/shortcutEvents";

export type ShortcutScope = "global" | "editor";

export interface ShortcutAction {
  id: string;
  label: string;
  description: string;
  defaultCombo: string;
  scope: ShortcutScope;
}

/** In this order: the dialog's rows and the key hook's scan. */
export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  { id: "themeCycle", defaultCombo: "Alt+t", scope: "global", label: "Changer de thème", description: "Passe au thème de couleurs suivant" },
  { id: "toggleFullscreen", defaultCombo: "Alt+f", scope: "editor", label: "Plein écran rédaction", description: "Active ou quitte le mode plein écran (Échap pour quitter)" },
  { id: "toggleMoodboard", defaultCombo: "Alt+m", scope: "editor", label: "Moodboard latéral", description: "Affiche ou masque le moodboard dans l’éditeur" },
  { id: "viewCharacters", defaultCombo: "Alt+p", scope: "global", label: "Vue Personnages", description: "Ouvre la vue personnages" },
  { id: "globalSearch", defaultCombo: "Ctrl+Shift+f", scope: "global", label: "Recherche globale", description: "Recherche dans tous les fichiers Org du livre" },
  { id: "viewEditor", defaultCombo: "Alt+e", scope: "global", label: "Vue Éditeur", description: "Retour à l’éditeur" },
  { id: "openShortcutsHelp", defaultCombo: "Alt+?", scope: "global", label: "Raccourcis clavier", description: "Affiche la liste et permet de les configurer" },
  { id: "insertComment", defaultCombo: "Alt+c", scope: "editor", label: "Insérer un commentaire Org", description: "Ajoute une ligne « # … » et place le curseur pour écrire" },
  { id: "thesaurus", defaultCombo: "Alt+s", scope: "editor", label: "Synonymes (thésaurus)", description: "Propose des synonymes du mot sélectionné ou sous le curseur (aussi au clic droit)" },
];

/** The actions that still fire while the author types in a field or the editor. */
const ALLOWED_WHILE_TYPING = new Set(["toggleFullscreen", "globalSearch", "openShortcutsHelp", "insertComment", "thesaurus"]);

export const SHORTCUTS_STORAGE_KEY = "velmora-keyboard-shortcuts";

export type ShortcutBindings = Record<string, string>;

export interface ParsedShortcut {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

/** The key press fields the matching reads; a KeyboardEvent has them all. */
export type ShortcutKeyEvent = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

export function defaultShortcutBindings(): ShortcutBindings {
  const bindings: ShortcutBindings = {};
  for (const action of SHORTCUT_ACTIONS) bindings[action.id] = action.defaultCombo;
  return bindings;
}

/**
 * The defaults overlaid with the stored object. A stored value that is not a text (edited by
 * hand) is dropped, so one bad entry cannot break every shortcut.
 */
export function loadShortcutBindings(): ShortcutBindings {
  const bindings = defaultShortcutBindings();
  let stored: unknown = null;
  try {
    const text = localStorage.getItem(SHORTCUTS_STORAGE_KEY);
    stored = text ? JSON.parse(text) : null;
  } catch {
    return bindings;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return bindings;
  for (const [id, combo] of Object.entries(stored as Record<string, unknown>)) {
    if (typeof combo === "string") bindings[id] = combo;
  }
  return bindings;
}

export function saveShortcutBindings(bindings: ShortcutBindings): void {
  localStorage.setItem(SHORTCUTS_STORAGE_KEY, JSON.stringify(bindings));
}

function readModifiers(parts: readonly string[]): Omit<ParsedShortcut, "key"> {
  return {
    ctrl: parts.includes("ctrl") || parts.includes("control"),
    alt: parts.includes("alt"),
    shift: parts.includes("shift"),
    meta: parts.includes("meta") || parts.includes("cmd"),
  };
}

function splitParts(text: string): string[] {
  return text
    .split("+")
    .map((part) => part.trim().toLowerCase())
    .filter((part) => part !== "");
}

export function parseShortcut(text: string): ParsedShortcut {
  // The plus key itself: "+" alone, or a combination ending in "++".
  if (text.trim() === "+" || text.endsWith("++")) {
    return { ...readModifiers(splitParts(text.slice(0, -1))), key: "+" };
  }
  const parts = splitParts(text);
  return { ...readModifiers(parts), key: parts[parts.length - 1] ?? "" };
}

export function formatShortcut(text: string): string {
  return text
    .split("+")
    .map((part) => part.trim())
    .join(" + ");
}

function eventKeyName(key: string): string {
  if (key === " ") return "space";
  return key.length === 1 ? key.toLowerCase() : key;
}

export function matchesShortcut(event: ShortcutKeyEvent, text: string): boolean {
  const parsed = parseShortcut(text);
  if (event.ctrlKey !== parsed.ctrl || event.altKey !== parsed.alt || event.metaKey !== parsed.meta) return false;
  // A single punctuation key such as "?" needs Shift on many layouts: a combination that names
  // no Shift then matches whatever the Shift state, or the default Alt+? could never fire there.
  const shiftFree = !parsed.shift && parsed.key.length === 1 && parsed.key.toLowerCase() === parsed.key.toUpperCase();
  if (!shiftFree && event.shiftKey !== parsed.shift) return false;
  return eventKeyName(event.key).toLowerCase() === parsed.key.toLowerCase();
}

export function recordShortcut(event: ShortcutKeyEvent): string {
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Meta");
  parts.push(event.key === " " ? "Space" : event.key.length === 1 ? event.key.toLowerCase() : event.key);
  return parts.join("+");
}

export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  if (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT") return true;
  return target.closest(".cm-editor") !== null;
}

/** The id of the action a press fires, or null; bindings are scanned in their stored order. */
export function shortcutActionFor(event: ShortcutKeyEvent, bindings: ShortcutBindings, typing: boolean): string | null {
  for (const [id, combo] of Object.entries(bindings)) {
    if (!matchesShortcut(event, combo)) continue;
    if (typing && !ALLOWED_WHILE_TYPING.has(id)) continue;
    return id;
  }
  return null;
}

/** The key hook: while enabled, a matching press is announced as its action and goes no further. */
export function useGlobalShortcuts(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.repeat) return;
      // Read anew at each press: a change saved in the dialog applies at once.
      const id = shortcutActionFor(event, loadShortcutBindings(), isTypingTarget(event.target));
      if (id === null) return;
      event.preventDefault();
      dispatchShortcut(id);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
