import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DAY_MS, longDateLabel, parseDateText, parseLocalDate, shortDateLabel } from "./dates";
import {
  cumulativeTrend,
  dailyGoalRatio,
  dailyWordSeries,
  goalEstimates,
  isWithinPeriod,
  mergeTimeline,
  periodDailyTarget,
  periodDayCount,
  periodProgress,
  periodProgressSeries,
  windowDeltas,
  wordsLast24h,
  writingActivity,
  writingSessions,
  type WordLogRow,
} from "./statistics";

// The clock stands on a Monday afternoon just after Europe changed to summer time (29 March)
// and three weeks after North America did (8 March): a month back crosses both.
const NOW_LOCAL = "2026-03-30T15:00:00";

/** A local time as the writing log stores it: a UTC instant with "Z". */
function at(local: string): string {
  return new Date(parseDateText(local)).toISOString();
}

function row(local: string, mots: number): WordLogRow {
  return { date: at(local), mots };
}

const HOUR = 3_600_000;
const nowMs = () => Date.now();
const agoIso = (ms: number) => new Date(nowMs() - ms).toISOString();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(parseDateText(NOW_LOCAL));
});
afterEach(() => vi.useRealTimers());

describe("date texts", () => {
  it.each([
    ["2026-03-01", Date.UTC(2026, 2, 1)],
    ["2026-03-01T10:00:00Z", Date.UTC(2026, 2, 1, 10)],
    ["2026-03-01T10:00:00.250Z", Date.UTC(2026, 2, 1, 10, 0, 0, 250)],
    ["2024-03-01T09:30:00+01:00", Date.UTC(2024, 2, 1, 8, 30)],
    ["2024-03-01T09:30:00-05:30", Date.UTC(2024, 2, 1, 15, 0)],
    ["2024-02-29", Date.UTC(2024, 1, 29)],
    ["2000-02-29", Date.UTC(2000, 1, 29)],
    ["0050-01-01", new Date(0).setUTCFullYear(50, 0, 1)],
    ["0099-12-31T23:00:00Z", new Date(0).setUTCFullYear(99, 11, 31) + 23 * 3_600_000],
    // The form the logs are written in, read by position.
    ["2026-12-31T23:59:59.999Z", Date.UTC(2026, 11, 31, 23, 59, 59, 999)],
    ["2024-02-29T24:00:00.000Z", Date.UTC(2024, 2, 1)],
    ["0099-12-31T23:00:00.009Z", new Date(0).setUTCFullYear(99, 11, 31) + 23 * 3_600_000 + 9],
  ])("reads %s", (text, expected) => {
    expect(parseDateText(text)).toBe(expected);
  });

  it("reads a date and time without an offset as local time", () => {
    const t = parseDateText("2026-03-29T12:00");
    const local = new Date(t);
    expect([local.getFullYear(), local.getMonth(), local.getDate(), local.getHours()]).toEqual([2026, 2, 29, 12]);
  });

  it.each([
    "",
    "3/1/2026",
    "2026-3-1",
    "2026-02-30",
    "2025-02-29",
    "1900-02-29",
    "2100-02-29",
    "2026-04-31",
    "2026-13-01",
    "2026-03-01 10:00",
    "2026-03-01T25:00",
    "2026-03-01T10:60",
    "2026-03-01T10:00:00+0100",
    "2026-03-01T10:00:00+24:00",
    "March 1, 2026",
    " 2026-03-01",
    "2026-03-01x",
    "2026-02-30T10:00:00.000Z",
    "2026-03-01T10:60:00.000Z",
    "2026-03-01T24:00:00.001Z",
    "2026-03-01T10:00:00.0a0Z",
    "2026-03-01T10:00:00,000Z",
    "+02026-03-01T10:00:00.00Z",
  ])("refuses %j, which a lenient engine parser may accept", (text) => {
    expect(parseDateText(text)).toBeNaN();
  });

  it("shows a calendar day as that day in every time zone, and an instant as its local day", () => {
    expect(shortDateLabel("2026-03-01")).toBe("1 mars");
    expect(longDateLabel("2026-03-01")).toBe("1 mars 2026");
    expect(shortDateLabel(at("2026-03-01T00:30"))).toBe("1 mars");
    expect(shortDateLabel(at("2026-03-01T23:30"))).toBe("1 mars");
    expect(shortDateLabel("1/3/2026")).toBe("1/3/2026");
  });

  it("reads period dates as local midnights, ignoring what follows the date", () => {
    const t = parseLocalDate("2026-03-29 anything");
    expect(new Date(t).getHours()).toBe(0);
    expect(new Date(t).getDate()).toBe(29);
    expect(parseLocalDate("2026-02-30")).toBeNaN();
  });
});

describe("mergeTimeline", () => {
  it.each([
    ["59,999 ms apart, same count: one reading", 59_999, 100, 100, 1],
    ["60,000 ms apart, same count: two readings", 60_000, 100, 100, 2],
    ["same instant, different counts: two readings", 0, 100, 101, 2],
  ])("%s", (_label, gap, first, second, expected) => {
    const t = Date.UTC(2026, 2, 1);
    const rows = [
      { date: new Date(t).toISOString(), mots: first },
      { date: new Date(t + gap).toISOString(), mots: second },
    ];
    expect(mergeTimeline(rows, [])).toHaveLength(expected);
  });

  it("keeps the writing-log row over a commit row at the same instant and count, and orders by time", () => {
    const suivi = [{ date: "2026-03-02T10:00:00Z", mots: 50 }, { date: "2026-03-01T10:00:00Z", mots: 40 }];
    const git = [{ date: "2026-03-02T11:00:00+01:00", mots: 50 }, { date: "pas une date", mots: 9 }];
    const merged = mergeTimeline(suivi, git);
    expect(merged.map((point) => [point.date, point.mots])).toEqual([
      ["2026-03-01T10:00:00Z", 40],
      ["2026-03-02T10:00:00Z", 50],
    ]);
  });
});

describe("windows", () => {
  it.each([
    ["latest reading over three days old", [[4 * DAY_MS, 100]], 900, 0],
    ["latest reading two days old", [[2 * DAY_MS, 100], [3 * DAY_MS, 50]], 900, 800],
    ["a shrinking manuscript", [[2 * HOUR, 1000], [30 * HOUR, 1200]], 900, 0],
    ["no reading before the window: the earliest one is the base", [[2 * HOUR, 300]], 350, 50],
  ] as const)("24 h: %s", (_label, readings, current, expected) => {
    const rows = readings.map(([ago, mots]) => ({ date: agoIso(ago), mots }));
    expect(wordsLast24h(rows, current)).toBe(expected);
  });

  it("gives six windows, each from the count before its start, all at least 0", () => {
    const rows = [
      { date: agoIso(800 * DAY_MS), mots: 0 },
      { date: agoIso(200 * DAY_MS), mots: 1000 },
      { date: agoIso(20 * DAY_MS), mots: 3000 },
      { date: agoIso(2 * HOUR), mots: 4000 },
    ];
    const git = [{ date: agoIso(3 * DAY_MS), mots: 3500 }];
    expect(windowDeltas(rows, git, 4100).map((window) => [window.label, window.deltaWords])).toEqual([
      ["24 h", 600],
      ["7 j", 1100],
      ["30 j", 4100 - 1000],
      ["6 mois", 4100 - 1000],
      ["12 mois", 4100],
      ["24 mois", 4100],
    ]);
    expect(windowDeltas(rows, git, 10).map((window) => window.deltaWords)).toEqual([0, 0, 0, 0, 10, 10]);
  });
});

describe("writingActivity", () => {
  it.each([
    ["3 days, +30 words", 3 * DAY_MS, 30, [{ days: 3, wordsAdded: 30 }]],
    ["3 days, −30 words", 3 * DAY_MS, -30, [{ days: 3, wordsAdded: 0 }]],
    ["3 days, +31 words", 3 * DAY_MS, 31, []],
    ["2.99 days, +0 words", 2.99 * DAY_MS, 0, []],
  ])("a pause of %s", (_label, gap, change, pauses) => {
    const rows = [
      { date: new Date(Date.UTC(2026, 0, 1)).toISOString(), mots: 500 },
      { date: new Date(Date.UTC(2026, 0, 1) + gap).toISOString(), mots: 500 + change },
    ];
    expect(writingActivity(rows).stagnationPeriods.map(({ days, wordsAdded }) => ({ days, wordsAdded }))).toEqual(pauses);
  });

  it("averages the pace over the intervals that gained words only", () => {
    const rows = [
      { date: "2026-01-01T00:00:00Z", mots: 0 },
      { date: "2026-01-01T12:00:00Z", mots: 600 }, // 600 in half a day
      { date: "2026-01-11T12:00:00Z", mots: 550 }, // removed text: not active
      { date: "2026-01-12T12:00:00Z", mots: 1150 }, // 600 in one day
    ];
    expect(writingActivity(rows)).toMatchObject({ avgWordsPer24hWhenActive: 800, activeIntervals: 2 });
    expect(writingActivity([rows[0]])).toEqual({ avgWordsPer24hWhenActive: 0, activeIntervals: 0, stagnationPeriods: [] });
  });
});

describe("writingSessions", () => {
  it.each([
    ["7 days apart stay one session", 7 * DAY_MS, [150]],
    ["7 days and 1 ms apart split, the words across the gap opening the second", 7 * DAY_MS + 1, [100, 50]],
  ])("%s", (_label, gap, words) => {
    const t = Date.UTC(2026, 0, 10, 12);
    const rows = [
      { date: new Date(t).toISOString(), mots: 1000 },
      { date: new Date(t + HOUR).toISOString(), mots: 1100 },
      { date: new Date(t + HOUR + gap).toISOString(), mots: 1150 },
    ];
    const sessions = writingSessions(rows, []);
    expect(sessions.map((session) => session.words)).toEqual(words);
    expect(sessions[0].label).toBe(shortDateLabel(rows[0].date));
  });

  it("leaves out sessions without words", () => {
    const rows = [
      { date: "2026-01-01T10:00:00Z", mots: 100 },
      { date: "2026-01-02T10:00:00Z", mots: 90 },
      { date: "2026-02-01T10:00:00Z", mots: 150 },
    ];
    expect(writingSessions(rows, []).map((session) => [session.words, session.startDate])).toEqual([
      [60, "2026-02-01T10:00:00Z"],
    ]);
  });
});

describe("goalEstimates", () => {
  // Built inside each test: the clock is frozen only then.
  const steady = () => [
    { date: agoIso(6 * DAY_MS), mots: 1000 },
    { date: agoIso(1 * DAY_MS), mots: 1500 },
  ];

  it("estimates the days and the date at the week's and the year's pace", () => {
    const { thisWeek } = goalEstimates(steady(), [], 1500, 2000);
    expect(thisWeek).toEqual({
      ratePerDay: 100,
      daysToGoal: 5,
      estimatedDate: new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" }).format(
        nowMs() + 5 * DAY_MS,
      ),
    });
  });

  it.each([
    ["no goal", null, 1500, { ratePerDay: 100, daysToGoal: null, estimatedDate: null }],
    ["goal reached", 1200, 1500, { ratePerDay: 100, daysToGoal: null, estimatedDate: null }],
  ])("%s: the rate alone", (_label, goal, current, expected) => {
    expect(goalEstimates(steady(), [], current, goal).thisWeek).toEqual(expected);
  });

  it("gives no date, and does not throw, when the pace puts the goal beyond any representable date", () => {
    const crawl = [
      { date: agoIso(300 * DAY_MS), mots: 0 },
      { date: agoIso(1 * DAY_MS), mots: 1 },
    ];
    const { thisYear, thisWeek } = goalEstimates(crawl, [], 1, 2_000_000_000);
    expect(thisYear).toEqual({ ratePerDay: 0, daysToGoal: null, estimatedDate: null });
    expect(thisWeek).toEqual({ ratePerDay: 0, daysToGoal: null, estimatedDate: null });
  });
});

describe("cumulativeTrend", () => {
  it("fits a least-squares line, floored at 0", () => {
    const rows = [
      { date: "2026-01-01T00:00:00Z", mots: 1000 },
      { date: "2026-01-02T00:00:00Z", mots: 500 },
      { date: "2026-01-03T00:00:00Z", mots: 0 },
      { date: "2026-01-04T00:00:00Z", mots: 0 },
    ];
    expect(cumulativeTrend(rows, []).trendLine).toEqual([900, 550, 200, 0]);
  });

  it("gives nulls when every reading is at one instant, nothing for one reading", () => {
    const rows = [
      { date: "2026-01-01T00:00:00Z", mots: 10 },
      { date: "2026-01-01T00:00:00Z", mots: 20 },
    ];
    expect(cumulativeTrend(rows, []).trendLine).toEqual([null, null]);
    expect(cumulativeTrend(rows.slice(0, 1), []).trendLine).toEqual([]);
  });
});

describe("dailyWordSeries", () => {
  it("on a log that begins yesterday: no data before, 0 yesterday, today from yesterday's end count", () => {
    const rows = [row("2026-03-29T09:00", 1000), row("2026-03-29T22:00", 1200)];
    const series = dailyWordSeries(rows, [], 1500, 14);
    expect(series).toHaveLength(14);
    expect(series.slice(0, 12).every((day) => day.words === null)).toBe(true);
    expect(series.slice(12).map((day) => [day.label, day.words])).toEqual([
      ["29 mars", 0],
      ["30 mars", 300],
    ]);
  });

  it("cuts a month that crosses a change of summer time into local calendar days", () => {
    const rows = [
      row("2026-02-27T20:00", 100),
      row("2026-03-08T23:30", 400), // late on the day New York changes time
      row("2026-03-29T00:30", 600), // just after midnight on the day Paris changes time
      row("2026-03-29T23:30", 900),
    ];
    const series = dailyWordSeries(rows, [], 1000, 30);
    expect(series.map((day) => new Date(day.t).getHours())).toEqual(Array(30).fill(0));
    expect(new Set(series.map((day) => day.label)).size).toBe(30);
    expect(series[0].label).toBe("1 mars");
    const byLabel = Object.fromEntries(series.map((day) => [day.label, day.words]));
    expect(byLabel).toMatchObject({ "1 mars": 0, "8 mars": 300, "9 mars": 0, "28 mars": 0, "29 mars": 500, "30 mars": 100 });
  });

  it("shows removed text as a negative day", () => {
    const rows = [row("2026-03-28T10:00", 1000), row("2026-03-29T10:00", 800)];
    expect(dailyWordSeries(rows, [], 850, 3).map((day) => day.words)).toEqual([0, -200, 50]);
  });
});

describe("writing period", () => {
  it("gives a period from today to today one day, the whole goal, and today's words", () => {
    const rows = [row("2026-03-29T20:00", 1000), row("2026-03-30T09:00", 1100)];
    expect(periodProgressSeries(rows, [], 1250, "2026-03-30", "2026-03-30", 500)).toEqual([
      { t: parseLocalDate("2026-03-30"), label: "30 mars", written: 250, ideal: 500 },
    ]);
  });

  it("draws the burn-up over calendar days across a change of time, future days empty", () => {
    const rows = [row("2026-03-27T12:00", 100), row("2026-03-28T12:00", 300), row("2026-03-29T12:00", 250)];
    const series = periodProgressSeries(rows, [], 400, "2026-03-28", "2026-04-01", 1000);
    expect(series.map((day) => [day.label, day.written, day.ideal])).toEqual([
      ["28 mars", 200, 200],
      ["29 mars", 150, 400],
      ["30 mars", 300, 600],
      ["31 mars", null, 800],
      ["1 avr.", null, 1000],
    ]);
  });

  it.each([
    ["end before start", "2026-03-10", "2026-03-01", [], 1, 100],
    ["unreadable dates", "bientôt", "2026-03-10", [], 0, null],
    ["ten days", "2026-03-01", "2026-03-10", 10, 10, 10],
  ] as const)("%s: series, day count and daily target", (_label, start, end, series, days, target) => {
    const result = periodProgressSeries([], [], 0, start, end, 100);
    if (typeof series === "number") expect(result).toHaveLength(series);
    else expect(result).toEqual(series);
    expect(periodDayCount(start, end)).toBe(days);
    expect(periodDailyTarget(start, end, 100)).toBe(target);
  });

  it.each([
    ["late on the period's last local day", "2026-03-30T23:30", true],
    ["just after it", "2026-03-31T00:30", false],
    ["early on its first local day", "2026-03-20T00:10", true],
    ["just before it", "2026-03-19T23:50", false],
  ])("counts %s by the author's calendar", (_label, local, inside) => {
    expect(isWithinPeriod(parseDateText(local), "2026-03-20", "2026-03-30")).toBe(inside);
  });

  it("rates the last 24 hours against the daily target", () => {
    expect(dailyGoalRatio(150, "2026-03-01", "2026-03-10", 1000)).toBe(1);
    expect(dailyGoalRatio(50, "2026-03-01", "2026-03-10", 1000)).toBe(0.5);
    expect(dailyGoalRatio(50, "", "2026-03-10", 1000)).toBe(0);
  });

  it("counts the period's words from the writing log's count at its start, and the days left", () => {
    const rows = [row("2026-03-18T10:00", 900), row("2026-03-19T22:00", 1000), row("2026-03-25T10:00", 1500)];
    expect(periodProgress(rows, 1800, "2026-03-20", "2026-04-02")).toEqual({ written: 800, daysLeft: 3 });
    expect(periodProgress(rows, 1800, "2026-03-01", "2026-03-30")).toEqual({ written: 900, daysLeft: 0 });
    expect(periodProgress([], 1800, "2026-03-20", "2026-04-02")).toEqual({ written: 1800, daysLeft: 3 });
    expect(periodProgress(rows, 1800, null, "2026-04-02")).toEqual({ written: 0, daysLeft: null });
  });
});
