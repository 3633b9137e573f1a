/**
 * The author's own MyThes folder, searched before the standard ones, and the list of the
 * thesauri the back end finds.
 */
import { invoke } from "../../platform/commands";

const THESAURUS_DIR_KEY = "velmora-gui:thesaurus-dir";

/** The stored extra folder, or "" when none is set. */
export function loadThesaurusDir(): string {
  try {
    return localStorage.getItem(THESAURUS_DIR_KEY)?.trim() ?? "";
  } catch {
    return "";
  }
}

/** Stores the folder trimmed; an empty folder means none. */
export function saveThesaurusDir(folder: string): void {
  try {
    localStorage.setItem(THESAURUS_DIR_KEY, folder.trim());
  } catch {
    // a full or refused storage keeps the setting for this session only
  }
}

function storedExtraDir(): string | null {
  return loadThesaurusDir() || null;
}

/** The thesauri found, as [language code, index-file path], in the back end's order. */
export function listThesaurusLanguages(): Promise<Array<[string, string]>> {
  return invoke<Array<[string, string]>>("thesaurus_languages", { extraDir: storedExtraDir() });
}

/** One meaning of a word: its category ("(nom)", or "-" for none) and its synonyms. */
export interface ThesaurusMeaning {
  category: string;
  terms: string[];
}

/** The form under which meanings were found (null when none were) and the meanings. */
export interface ThesaurusResult {
  matched: string | null;
  meanings: ThesaurusMeaning[];
}

/** The look-up of one word; the language is the first two letters of the place's tag. */
export function lookupThesaurus<T = ThesaurusResult>(word: string, lang: string): Promise<T> {
  return invoke<T>("thesaurus_lookup", { word, lang: lang.slice(0, 2).toLowerCase(), extraDir: storedExtraDir() });
}
