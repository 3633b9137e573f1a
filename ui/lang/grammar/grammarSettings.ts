/** The grammar check's stored settings: automatic checking and the LanguageTool server. */

export interface GrammarSettings {
  auto: boolean;
  languageToolUrl: string;
}

const GRAMMAR_SETTINGS_KEY = "velmora-gui:grammar";

export const DEFAULT_GRAMMAR_SETTINGS: GrammarSettings = { auto: true, languageToolUrl: "http://localhost:8010" };

/** The stored members laid over the defaults; nothing stored, or bad JSON, gives the defaults. */
export function loadGrammarSettings(): GrammarSettings {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(GRAMMAR_SETTINGS_KEY) ?? "null");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) return { ...DEFAULT_GRAMMAR_SETTINGS, ...(stored as object) };
  } catch {
    // unreadable settings fall back to the defaults
  }
  return { ...DEFAULT_GRAMMAR_SETTINGS };
}

export function saveGrammarSettings(settings: GrammarSettings): void {
  try {
    localStorage.setItem(GRAMMAR_SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // a refused storage keeps the settings for this session only
  }
}

/** Stores the LanguageTool server's address as typed; the other settings stay as stored. */
export function saveLanguageToolUrl(url: string): void {
  saveGrammarSettings({ ...loadGrammarSettings(), languageToolUrl: url });
}
