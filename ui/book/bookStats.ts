/** The book's counts, as the dashboard shows them and the writing log records them. */
import type { BookStats } from "../platform/commands";
import { countWords, flattenSections, parseSections } from "./org";

export type { BookStats };

export const EMPTY_STATS: BookStats = {
  mots: 0,
  chapitres: 0,
  sousChapitres: 0,
  personnages: 0,
  intrigues: 0,
  motsPersonnages: 0,
};

/** `words`: the word count of `livre` when it is already known (see `useCountedStats`). */
export function computeBookStats(
  livre: string,
  personnages: string,
  characterCount: number,
  plotCount: number,
  words: number = countWords(livre),
): BookStats {
  const sections = flattenSections(parseSections(livre));
  const trimmed = personnages.trim();
  return {
    mots: words,
    chapitres: sections.filter((section) => section.level === 2).length,
    sousChapitres: sections.filter((section) => section.level >= 2).length,
    personnages: characterCount,
    intrigues: plotCount,
    motsPersonnages: trimmed === "" ? 0 : trimmed.split(/\s+/).length,
  };
}
