/**
 * What the dashboard computes from the book when it opens: the character graph, the word
 * frequencies and the writing statistics. Kept together so that its cost can be measured
 * against a plain word count of the same manuscript.
 */
import type { GitSuiviRow } from "../platform/commands";
import { chapterSpans, CharacterGraphBuilder, characterGraph, countWords, type Character } from "../book/org";
import type { SuiviRow } from "../book/suivi";
import { cumulativeTrend, goalEstimates, windowDeltas, writingActivity, writingSessions } from "./statistics";
import { scanManuscript } from "./manuscriptScan";
import { mostFrequentWords, proseRanges, wordFrequency, type WordCount } from "./wordFrequency";

/**
 * The character graph and the `limit` most frequent words, as `characterGraph` and
 * `wordFrequency` give them, from one reading of the manuscript.
 */
export function readManuscript(livre: string, characters: readonly Character[], bookPath: string, limit: number) {
  const builder = new CharacterGraphBuilder(characters, bookPath);
  const table = scanManuscript(livre, proseRanges(livre), builder.matcher(), chapterSpans(livre), (present) => builder.addChapter(present));
  const frequencies: WordCount[] = mostFrequentWords(table, limit);
  return { graph: builder.graph(), frequencies };
}

export function computeDashboard(
  livre: string,
  characters: readonly Character[],
  bookPath: string,
  suivi: readonly SuiviRow[],
  git: readonly GitSuiviRow[],
  currentWords: number,
  totalWordGoal: number | null,
) {
  return {
    ...readManuscript(livre, characters, bookPath, 30),
    activity: writingActivity(suivi, git),
    windows: windowDeltas(suivi, git, currentWords),
    trend: cumulativeTrend(suivi, git),
    estimates: goalEstimates(suivi, git, currentWords, totalWordGoal),
    sessions: writingSessions(suivi, git),
  };
}

/** Under WebDriver, the page benchmark reaches the computation and the word count it is compared with. */
export function exposeForMeasurement(): void {
  if (typeof navigator !== "undefined" && navigator.webdriver) {
    (window as { __velmoraDashboardMeasure?: unknown }).__velmoraDashboardMeasure = {
      computeDashboard,
      countWords,
      parts: { characterGraph, wordFrequency },
    };
  }
}
