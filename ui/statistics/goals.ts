/** The word goals as the goals view and the sidebar panel read and edit them. */
import type { UiLanguage } from "../i18n";
import { dailyGoalRatio, isWithinPeriod, periodDailyTarget } from "./statistics";

export const GOAL_RANGES = [14, 30, 90, 365] as const;
export type GoalRange = (typeof GOAL_RANGES)[number];
export const DEFAULT_GOAL_RANGE: GoalRange = 30;

export const NUMBER_LOCALES: Readonly<Record<UiLanguage, string>> = {
  fr: "fr-FR",
  en: "en-US",
  es: "es-ES",
  ja: "ja-JP",
  zh: "zh-CN",
};

export function numberLocale(lang: string): string {
  return (NUMBER_LOCALES as Record<string, string>)[lang] ?? "fr-FR";
}

/**
 * A goal typed by the author: a base-10 integer above 0, or null. Zero, negative and
 * unreadable texts clear the goal: a goal of 0 words or fewer is no goal.
 */
export function parseGoalInput(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[+-]?\d/.test(trimmed)) return null;
  const value = Number.parseInt(trimmed, 10);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** Whether a writing period with a goal above 0 holds `now`. */
export function isActivePeriod(
  start: string | null,
  end: string | null,
  goal: number | null,
  now: number = Date.now(),
): boolean {
  return goal !== null && goal > 0 && !!start && !!end && isWithinPeriod(now, start, end);
}

/** The sidebar ring: the last 24 hours against the period's daily target. */
export function periodRing(
  words24h: number,
  start: string,
  end: string,
  goal: number,
): { ratio: number; dailyTarget: number | null } {
  return { ratio: dailyGoalRatio(words24h, start, end, goal), dailyTarget: periodDailyTarget(start, end, goal) };
}
