import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DAY_MS, parseDateText } from "./dates";
import { translate } from "../i18n";
import { burnUpChartConfig, dailyChartConfig } from "./GoalsView";
import { cumulativeChartConfig, ProgressChartPanel, sessionsChartConfig } from "./ProgressChartPanel";
import type { TimelinePoint } from "./statistics";

const NOW = parseDateText("2026-03-30T15:00:00");

function timeline(n: number): TimelinePoint[] {
  return Array.from({ length: n }, (_, k) => {
    const t = Date.UTC(2025, 0, 1, 12) + k * DAY_MS;
    return { date: new Date(t).toISOString(), mots: k * 10, t };
  });
}

const row = (daysAgo: number, mots: number) => ({
  date: new Date(NOW - daysAgo * DAY_MS).toISOString(),
  mots,
  chapitres: 0,
  personnages: 0,
  intrigues: 0,
  sousChapitres: 0,
  motsPersonnages: 0,
});

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("cumulative chart", () => {
  it.each([
    [60, false, 2],
    [61, true, 2],
    [100, true, 2],
    [101, true, 0],
  ])("%i points: year in labels %s, point radius %i", (n, withYear, radius) => {
    const config = cumulativeChartConfig(timeline(n), [], null);
    expect(/\d{2}$/.test(String(config.data.labels![0]))).toBe(withYear);
    expect(config.data.labels![0]).toMatch(/^01 janv\./);
    expect(config.data.datasets[0].pointRadius).toBe(radius);
  });

  it("draws the goal line only with a goal", () => {
    expect(cumulativeChartConfig(timeline(3), [0, 10, 20], null).data.datasets.map((set) => set.label)).toEqual(["Mots (total)", "Tendance"]);
    const withGoal = cumulativeChartConfig(timeline(3), [0, 10, 20], 5000).data.datasets;
    expect(withGoal.map((set) => set.label)).toEqual(["Mots (total)", "Tendance", "Objectif"]);
    expect(withGoal[2].data).toEqual([5000, 5000, 5000]);
  });
});

it("darkens the sessions at or above the mean", () => {
  const sessions = [
    { label: "1 mars", words: 100, startDate: "", endDate: "" },
    { label: "20 mars", words: 300, startDate: "", endDate: "" },
  ];
  expect(sessionsChartConfig(sessions).data.datasets[0].backgroundColor).toEqual(["rgba(99,102,241,0.35)", "rgba(99,102,241,0.75)"]);
});

it("counts words on every chart's axis in whole words", () => {
  // A book that grew by five words would otherwise show ticks such as "2 834,5".
  const sessions = [{ label: "1 mars", words: 5, startDate: "", endDate: "" }];
  const days = [{ t: 0, label: "1 mars", words: 5 }];
  const configs = [
    cumulativeChartConfig(timeline(2), [], null),
    sessionsChartConfig(sessions),
    dailyChartConfig(days, null, translate, String),
    burnUpChartConfig([{ t: 0, label: "1 mars", written: 5, ideal: 3 }], translate, String),
  ];
  for (const config of configs) {
    const y = config.options!.scales!.y as { ticks: { precision?: number } };
    expect(y.ticks.precision).toBe(0);
  }
});

describe("ProgressChartPanel", () => {
  it("is hidden only when both logs are empty", () => {
    render(<ProgressChartPanel entries={[]} gitSuivi={[]} currentWords={10} />);
    expect(screen.getByText(/Aucune donnée dans suivi_livre\.csv/)).toBeTruthy();
    cleanup();
    render(<ProgressChartPanel entries={[]} gitSuivi={[{ ...row(3, 50), commit: "abc", ajouts: 1, suppressions: 0 }]} currentWords={60} />);
    expect(screen.getAllByText("mots")).toHaveLength(6);
  });

  it.each([
    ["a goal reached with a positive weekly rate", [row(6, 1000), row(1, 1500)], 1500, 1200, "Objectif déjà atteint ✓"],
    ["a goal reached with no growth this week", [row(20, 1000), row(10, 1500)], 1500, 1200, "Pas assez de données"],
    ["a goal ahead at 100 words a day", [row(6, 1000), row(1, 1500)], 1500, 2000, "Dans 5 j —"],
  ])("%s", (_label, entries, current, goal, text) => {
    render(<ProgressChartPanel entries={entries} currentWords={current} totalWordGoal={goal} />);
    expect(document.querySelector(".goal-estimate-card")!.textContent).toContain(text);
  });

  it("writes the mean words per session", () => {
    const entries = [row(40, 0), row(39, 100), row(20, 100), row(19, 400)];
    render(<ProgressChartPanel entries={entries} currentWords={400} />);
    expect(screen.getByText("Moyenne par session : 200 mots")).toBeTruthy();
  });
});
