/**
 * Writing statistics: pure functions over the two word logs (the writing log `suivi_livre.csv`
 * and the commit history `suivi_git.csv`) and the live word count of the manuscript. All three
 * count words the same way (runs of characters between white space), so the merged timeline
 * is one curve. Nothing here reads files or keeps state; the only outside input is the clock,
 * read at each call.
 */
import type { GitSuiviRow } from "../platform/commands";
import type { SuiviRow } from "../book/suivi";
import {
  addLocalDays,
  DAY_MS,
  estimatedDateLabel,
  localDayStart,
  parseDateText,
  parseLocalDate,
  shortDateLabel,
  shortDayLabel,
} from "./dates";

/** What the statistics read of a row of either log. */
export type WordLogRow = Pick<SuiviRow, "date" | "mots"> | Pick<GitSuiviRow, "date" | "mots">;

export interface TimelinePoint {
  date: string;
  mots: number;
  t: number;
}

export interface StagnationPeriod {
  start: string;
  end: string;
  days: number;
  wordsAdded: number;
}

export interface WritingActivity {
  avgWordsPer24hWhenActive: number;
  activeIntervals: number;
  stagnationPeriods: StagnationPeriod[];
}

export interface WindowDelta {
  label: string;
  days: number;
  deltaWords: number;
}

export interface WritingSession {
  label: string;
  words: number;
  startDate: string;
  endDate: string;
}

export interface RateEstimate {
  ratePerDay: number;
  daysToGoal: number | null;
  estimatedDate: string | null;
}

export interface DailyWords {
  t: number;
  label: string;
  words: number | null;
}

export interface PeriodDay {
  t: number;
  label: string;
  written: number | null;
  ideal: number;
}

/** Two readings this close together with the same count are one reading. */
const SAME_READING_MS = 60_000;

/** A log silent this much longer than a window says nothing about that window. */
const STALE_LOG_MS = 2 * DAY_MS;

// The views ask several statistics of the same two logs in one drawing: the merge of a pair of
// log arrays is kept as long as the arrays live. Callers never change the points they get.
const merged = new WeakMap<readonly WordLogRow[], WeakMap<readonly WordLogRow[], TimelinePoint[]>>();

/** Both logs as one time-ordered list of readings; rows whose date does not parse are left out. */
export function mergeTimeline(suivi: readonly WordLogRow[], git: readonly WordLogRow[] = []): TimelinePoint[] {
  let byGit = merged.get(suivi);
  if (!byGit) {
    byGit = new WeakMap();
    merged.set(suivi, byGit);
  }
  let points = byGit.get(git);
  if (!points) {
    points = mergeLogs(suivi, git);
    byGit.set(git, points);
  }
  return points;
}

function mergeLogs(suivi: readonly WordLogRow[], git: readonly WordLogRow[]): TimelinePoint[] {
  const points: TimelinePoint[] = [];
  for (const log of [suivi, git]) {
    for (let k = 0; k < log.length; k++) {
      const row = log[k];
      const t = parseDateText(row.date);
      if (!Number.isNaN(t)) points.push({ date: row.date, mots: row.mots, t });
    }
  }
  // Array.prototype.sort is stable: at equal times the writing log keeps its place first.
  points.sort((a, b) => a.t - b.t);
  const kept: TimelinePoint[] = [];
  for (const point of points) {
    const last = kept[kept.length - 1];
    if (last && point.t - last.t < SAME_READING_MS && point.mots === last.mots) continue;
    kept.push(point);
  }
  return kept;
}

/** The count standing at `t`: the last reading at or before it, or null before the first. */
export function wordsAtOrBefore(points: readonly TimelinePoint[], t: number): number | null {
  let words: number | null = null;
  for (const point of points) {
    if (point.t > t) break;
    words = point.mots;
  }
  return words;
}

/** Words gained since the start of the window ending now; never below 0. */
export function wordsInWindow(points: readonly TimelinePoint[], current: number, windowMs: number): number {
  if (points.length === 0) return 0;
  const now = Date.now();
  const windowStart = now - windowMs;
  if (points[points.length - 1].t < now - windowMs - STALE_LOG_MS) return 0;
  let base = points[0].mots;
  for (const point of points) {
    if (point.t >= windowStart) break;
    base = point.mots;
  }
  return Math.max(0, current - base);
}

export function wordsLast24h(suivi: readonly WordLogRow[], current: number, git: readonly WordLogRow[] = []): number {
  return wordsInWindow(mergeTimeline(suivi, git), current, DAY_MS);
}

const WINDOWS: readonly { label: string; days: number }[] = [
  { label: "24 h", days: 1 },
  { label: "7 j", days: 7 },
  { label: "30 j", days: 30 },
  { label: "6 mois", days: 180 },
  { label: "12 mois", days: 365 },
  { label: "24 mois", days: 730 },
];

export function windowDeltas(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[],
  current: number,
): WindowDelta[] {
  const points = mergeTimeline(suivi, git);
  return WINDOWS.map(({ label, days }) => ({ label, days, deltaWords: wordsInWindow(points, current, days * DAY_MS) }));
}

export function writingActivity(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[] = [],
  { stagnationMinDays = 3, stagnationMaxWords = 30 }: { stagnationMinDays?: number; stagnationMaxWords?: number } = {},
): WritingActivity {
  const points = mergeTimeline(suivi, git);
  const stagnationPeriods: StagnationPeriod[] = [];
  let words = 0;
  let time = 0;
  let activeIntervals = 0;
  for (let k = 1; k < points.length; k++) {
    const before = points[k - 1];
    const after = points[k];
    const interval = after.t - before.t;
    const days = interval / DAY_MS;
    const change = after.mots - before.mots;
    if (days >= stagnationMinDays && Math.abs(change) <= stagnationMaxWords) {
      stagnationPeriods.push({
        start: before.date,
        end: after.date,
        days: Math.round(days * 10) / 10,
        wordsAdded: Math.max(0, change),
      });
    }
    if (change > 0 && interval > 0) {
      words += change;
      time += interval;
      activeIntervals++;
    }
  }
  return {
    avgWordsPer24hWhenActive: time === 0 ? 0 : Math.round((words / time) * DAY_MS),
    activeIntervals,
    stagnationPeriods,
  };
}

/** Runs of writing separated by silences longer than `gapDays`; sessions without words are left out. */
export function writingSessions(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[] = [],
  gapDays = 7,
): WritingSession[] {
  const points = mergeTimeline(suivi, git);
  if (points.length < 2) return [];
  const sessions: WritingSession[] = [];
  let start = points[0];
  let words = 0;
  const close = (endDate: string) => {
    if (words > 0) sessions.push({ label: shortDateLabel(start.date), words, startDate: start.date, endDate });
  };
  for (let k = 1; k < points.length; k++) {
    const previous = points[k - 1];
    const point = points[k];
    const gain = Math.max(0, point.mots - previous.mots);
    if ((point.t - previous.t) / DAY_MS > gapDays) {
      close(previous.date);
      start = point;
      words = gain;
    } else {
      words += gain;
    }
  }
  close(points[points.length - 1].date);
  return sessions;
}

/** Words per day over the rising steps of the readings of the last `windowMs`. */
export function averageDailyRate(points: readonly TimelinePoint[], windowMs: number): number {
  if (points.length < 2) return 0;
  const since = Date.now() - windowMs;
  const recent = points.filter((point) => point.t >= since);
  let words = 0;
  let time = 0;
  for (let k = 1; k < recent.length; k++) {
    const change = recent[k].mots - recent[k - 1].mots;
    const interval = recent[k].t - recent[k - 1].t;
    if (change > 0 && interval > 0) {
      words += change;
      time += interval;
    }
  }
  return time === 0 ? 0 : (words / time) * DAY_MS;
}

function rateEstimate(points: readonly TimelinePoint[], windowMs: number, current: number, goal: number | null): RateEstimate {
  const rate = averageDailyRate(points, windowMs);
  if (!goal || current >= goal) return { ratePerDay: Math.round(rate), daysToGoal: null, estimatedDate: null };
  if (rate <= 0) return { ratePerDay: 0, daysToGoal: null, estimatedDate: null };
  const days = (goal - current) / rate;
  // A crawling pace can put the date past what the platform can represent: then there is none.
  const estimatedDate = estimatedDateLabel(Date.now() + days * DAY_MS);
  if (estimatedDate === "") return { ratePerDay: Math.round(rate), daysToGoal: null, estimatedDate: null };
  return { ratePerDay: Math.round(rate), daysToGoal: Math.ceil(days), estimatedDate };
}

export function goalEstimates(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[],
  current: number,
  goal: number | null,
): { thisWeek: RateEstimate; thisYear: RateEstimate } {
  const points = mergeTimeline(suivi, git);
  return {
    thisWeek: rateEstimate(points, 7 * DAY_MS, current, goal),
    thisYear: rateEstimate(points, 365 * DAY_MS, current, goal),
  };
}

/** The merged readings and their least-squares line, one value per reading. */
export function cumulativeTrend(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[] = [],
): { timeline: TimelinePoint[]; trendLine: (number | null)[] } {
  const timeline = mergeTimeline(suivi, git);
  if (timeline.length < 2) return { timeline, trendLine: [] };
  const n = timeline.length;
  const first = timeline[0].t;
  let sx = 0;
  let sy = 0;
  let sxy = 0;
  let sxx = 0;
  for (const point of timeline) {
    const x = (point.t - first) / DAY_MS;
    sx += x;
    sy += point.mots;
    sxy += x * point.mots;
    sxx += x * x;
  }
  const d = n * sxx - sx * sx;
  if (d === 0) return { timeline, trendLine: timeline.map(() => null) };
  const slope = (n * sxy - sx * sy) / d;
  const intercept = (sy - slope * sx) / n;
  const trendLine = timeline.map((point) => Math.max(0, Math.round(slope * ((point.t - first) / DAY_MS) + intercept)));
  return { timeline, trendLine };
}

/** The last millisecond of the local calendar day that starts at `dayStart`. */
function localDayEnd(dayStart: number): number {
  return addLocalDays(dayStart, 1) - 1;
}

/** Words written on each of the last `days` local calendar days, oldest first. */
export function dailyWordSeries(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[],
  current: number,
  days: number,
): DailyWords[] {
  const points = mergeTimeline(suivi, git);
  const today = localDayStart(Date.now());
  const series: DailyWords[] = [];
  let base = wordsAtOrBefore(points, addLocalDays(today, -(days - 1)) - 1);
  for (let c = days - 1; c >= 0; c--) {
    const start = addLocalDays(today, -c);
    const count = c === 0 ? current : wordsAtOrBefore(points, localDayEnd(start));
    let words: number | null = null;
    if (count !== null) {
      words = base === null ? 0 : count - base;
      base = count;
    }
    series.push({ t: start, label: shortDayLabel(start), words });
  }
  return series;
}

/** Burn-up of a writing period: words written by the end of each of its days against an even pace. */
export function periodProgressSeries(
  suivi: readonly WordLogRow[],
  git: readonly WordLogRow[],
  current: number,
  startText: string,
  endText: string,
  goal: number,
): PeriodDay[] {
  const start = parseLocalDate(startText);
  const end = parseLocalDate(endText);
  if (Number.isNaN(start) || Number.isNaN(end) || end < start) return [];
  const points = mergeTimeline(suivi, git);
  const base = wordsAtOrBefore(points, start - 1) ?? points[0]?.mots ?? current;
  const dayCount = Math.round((end - start) / DAY_MS) + 1;
  const today = localDayStart(Date.now());
  const series: PeriodDay[] = [];
  for (let v = 0; v < dayCount; v++) {
    const dayStart = addLocalDays(start, v);
    let written: number | null;
    if (dayStart === today) written = current - base;
    else if (dayStart < today) written = (wordsAtOrBefore(points, localDayEnd(dayStart)) ?? base) - base;
    else written = null;
    series.push({
      t: dayStart,
      label: shortDayLabel(dayStart),
      written: written === null ? null : Math.max(0, written),
      ideal: Math.round((goal * (v + 1)) / dayCount),
    });
  }
  return series;
}

/**
 * Whether `now` lies within the period, both calendar days included. The days are the
 * author's own: the period is not over at UTC midnight of its last day.
 */
export function isWithinPeriod(now: number, startText: string, endText: string): boolean {
  if (!startText || !endText) return false;
  const start = parseLocalDate(startText);
  const end = parseLocalDate(endText);
  if (Number.isNaN(start) || Number.isNaN(end)) return false;
  return now >= start && now <= localDayEnd(end);
}

/** Calendar days of the period, both ends included; at least 1; 0 when a date is unreadable. */
export function periodDayCount(startText: string, endText: string): number {
  const start = parseLocalDate(startText);
  const end = parseLocalDate(endText);
  if (Number.isNaN(start) || Number.isNaN(end)) return 0;
  return Math.max(1, Math.round((end - start) / DAY_MS) + 1);
}

/** Words per day that reach the period goal; null when the period gives no finite target. */
export function periodDailyTarget(startText: string, endText: string, goal: number): number | null {
  const days = periodDayCount(startText, endText);
  const target = goal / days;
  return days > 0 && Number.isFinite(target) ? target : null;
}

export function dailyGoalRatio(words24h: number, startText: string, endText: string, goal: number): number {
  const target = periodDailyTarget(startText, endText, goal);
  if (target === null || target <= 0) return 0;
  return Math.min(1, Math.max(0, words24h / target));
}

/** Words written since the period began (writing log only) and the days left until its end. */
export function periodProgress(
  rows: readonly WordLogRow[],
  current: number,
  startText: string | null,
  endText: string | null,
): { written: number; daysLeft: number | null } {
  const start = startText ? parseLocalDate(startText) : NaN;
  const end = endText ? parseLocalDate(endText) : NaN;
  if (Number.isNaN(start) || Number.isNaN(end)) return { written: 0, daysLeft: null };
  let base: number | null = null;
  let baseTime = -Infinity;
  for (const row of rows) {
    const t = parseDateText(row.date);
    if (!Number.isNaN(t) && t <= start && t >= baseTime) {
      base = row.mots;
      baseTime = t;
    }
  }
  base ??= rows[0]?.mots ?? 0;
  return {
    written: Math.max(0, current - base),
    daysLeft: Math.max(0, Math.ceil((end - Date.now()) / DAY_MS)),
  };
}
