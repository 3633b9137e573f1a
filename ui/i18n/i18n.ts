/**
 * The interface language and the look-up of interface texts.
 *
 * The language is decided once when this module loads and lives for the page's lifetime;
 * components follow changes through `useI18n`.
 */
import { en } from "./dictionaries/en";
import { es } from "./dictionaries/es";
import { fr } from "./dictionaries/fr";
import { ja } from "./dictionaries/ja";
import { zh } from "./dictionaries/zh";

export type { TextKey } from "./dictionaries/fr";

export type UiLanguage = "fr" | "en" | "es" | "ja" | "zh";

/** The interface languages, each labelled in its own language. */
export const UI_LANGUAGES: readonly { id: UiLanguage; label: string }[] = [
  { id: "fr", label: "Français" },
  { id: "en", label: "English" },
  { id: "es", label: "Español" },
  { id: "ja", label: "日本語" },
  { id: "zh", label: "中文" },
];

/** Every dictionary, by language. Partial so that a missing text falls back instead of failing. */
export const DICTIONARIES: Readonly<Record<UiLanguage, Readonly<Record<string, string>>>> = { fr, en, es, ja, zh };

const LANGUAGE_KEY = "velmora-gui:lang";

export function isUiLanguage(value: unknown): value is UiLanguage {
  return typeof value === "string" && UI_LANGUAGES.some((language) => language.id === value);
}

function storedLanguage(): string | null {
  try {
    return globalThis.localStorage?.getItem(LANGUAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

/** The stored choice, else the web view's own language, else French. */
export function initialUiLanguage(stored: string | null, preferred: string | undefined): UiLanguage {
  if (isUiLanguage(stored)) return stored;
  const fromView = (preferred ?? "").slice(0, 2).toLowerCase();
  return isUiLanguage(fromView) ? fromView : "fr";
}

function showLanguage(id: UiLanguage): void {
  if (typeof document !== "undefined") document.documentElement.lang = id;
}

let current: UiLanguage = initialUiLanguage(
  storedLanguage(),
  typeof navigator === "undefined" ? undefined : navigator.language,
);
showLanguage(current);

type LanguageListener = (id: UiLanguage) => void;
const listeners = new Set<LanguageListener>();

export function getUiLanguage(): UiLanguage {
  return current;
}

export function setUiLanguage(id: UiLanguage): void {
  if (id === current || !isUiLanguage(id)) return;
  current = id;
  try {
    globalThis.localStorage?.setItem(LANGUAGE_KEY, id);
  } catch {
    // The choice still applies for this run; only remembering it failed.
  }
  showLanguage(id);
  for (const listener of Array.from(listeners)) listener(id);
}

export function subscribeUiLanguage(listener: LanguageListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export type TextParams = Readonly<Record<string, unknown>>;

function entry(language: UiLanguage, key: string): string | undefined {
  const dictionary = DICTIONARIES[language];
  return Object.hasOwn(dictionary, key) ? dictionary[key] : undefined;
}

const PLACEHOLDER = /\{([\p{L}\p{Nd}_]+)\}/gu;

/**
 * The text of `key` in the current language; missing texts fall back to English (except for
 * French), then to French, then to the key itself. `{name}` placeholders are filled from the
 * parameters' own properties; one without a parameter stays as written.
 */
export function translate(key: string, params?: TextParams): string {
  const text =
    entry(current, key) ?? (current !== "fr" ? entry("en", key) : undefined) ?? entry("fr", key) ?? key;
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : whole,
  );
}
