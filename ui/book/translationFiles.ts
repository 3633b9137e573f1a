/**
 * Where a book keeps the translation of one of its Org files: `i18n/<base>.<lang>.org` beside
 * the book's own files.
 */
import type { BookProject } from "../platform/commands";
import type { FileKey } from "./bookTypes";

export const TRANSLATION_LANGUAGES = [
  { id: "fr", label: "Français" },
  { id: "en", label: "English" },
  { id: "es", label: "Español" },
  { id: "it", label: "Italiano" },
  { id: "de", label: "Deutsch" },
  { id: "ja", label: "日本語" },
  { id: "zh", label: "中文" },
] as const;

export type TranslationLanguage = (typeof TRANSLATION_LANGUAGES)[number]["id"];

export function isTranslationLanguage(id: unknown): id is TranslationLanguage {
  return typeof id === "string" && TRANSLATION_LANGUAGES.some((language) => language.id === id);
}

export function languageLabel(id: string): string {
  return TRANSLATION_LANGUAGES.find((language) => language.id === id)?.label ?? id;
}

/** The file's last path component without a final ".org" in any case. */
export function fileBaseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const name = path.slice(cut + 1);
  return name.toLowerCase().endsWith(".org") ? name.slice(0, -4) : name;
}

/** The translation file of the book's file under `key`, or null when the book has no such file. */
export function translationFilePath(project: BookProject, key: FileKey, lang: string): string | null {
  const source = project.files[key];
  if (!source) return null;
  return `${project.path.replace(/\/+$/, "")}/i18n/${fileBaseName(source)}.${lang}.org`;
}

const SOURCE_LANGUAGE_KEY_PREFIX = "velmora-gui:trad-source:";
const LANGUAGE_KEYWORD = /^#\+language:[ \t]*([A-Za-z]{2})/im;
const LANGUAGE_PROPERTY = /^[ \t]*:[ \t]*language[ \t]+"([A-Za-z]{2})/im;

/** The language a manuscript declares ("#+LANGUAGE:" first), or "fr". */
export function detectSourceLanguage(text: string): TranslationLanguage {
  const found = LANGUAGE_KEYWORD.exec(text)?.[1] ?? LANGUAGE_PROPERTY.exec(text)?.[1];
  const id = found?.toLowerCase();
  return isTranslationLanguage(id) ? id : "fr";
}

/** The book's source language: the one the author picked, else the one its manuscript declares. */
export function bookSourceLanguage(bookPath: string, manuscript: string): TranslationLanguage {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(SOURCE_LANGUAGE_KEY_PREFIX + bookPath);
  } catch {
    // unreadable storage: fall back to the manuscript
  }
  return isTranslationLanguage(stored) ? stored : detectSourceLanguage(manuscript);
}

export function saveBookSourceLanguage(bookPath: string, id: TranslationLanguage): void {
  try {
    localStorage.setItem(SOURCE_LANGUAGE_KEY_PREFIX + bookPath, id);
  } catch {
    // a refused storage keeps the choice out; the manuscript's language is used again
  }
}
