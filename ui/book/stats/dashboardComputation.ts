/**
 * What the dashboard computes from the book when it opens: the character graph, the word
 * frequencies and the writing statistics. Kept together so that its cost can be measured
 * against a plain word count of the same manuscript.
 */
import type { GitSuiviRow } from "../../shell/commands";
import { characterGraph, countWords, type Character } from "../org";
import type { SuiviRow } from "../suivi";
import { cumulativeTrend, goalEstimates, windowDeltas, writingActivity, writingSessions } from "./statistics";
import { wordFrequency } from "./wordFrequency";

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
    graph: characterGraph(livre, characters, bookPath),
    frequencies: wordFrequency(livre, 30),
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
