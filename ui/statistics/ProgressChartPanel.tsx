/**
 * The progress figures shared by the dashboard and the goals view: words gained over six
 * windows, the cumulative count with its trend and goal, the pace towards the goal and the
 * writing sessions. Texts are French and numbers use French grouping whatever the interface
 * language.
 */
import { useMemo } from "react";
import type { ChartConfiguration } from "chart.js";
import type { GitSuiviRow } from "../platform/commands";
import type { SuiviRow } from "../book/suivi";
import { CHART_GRID_COLOUR, CHART_TICK_COLOUR, formatFrench, useChart } from "./chartSetup";
import { formatDateText } from "./dates";
import {
  cumulativeTrend,
  goalEstimates,
  windowDeltas,
  writingSessions,
  type RateEstimate,
  type TimelinePoint,
  type WritingSession,
} from "./statistics";
import "./stats.css";

export interface ProgressChartPanelProps {
  entries: readonly SuiviRow[];
  gitSuivi?: readonly GitSuiviRow[];
  currentWords?: number;
  totalWordGoal?: number | null;
}

export function ProgressChartPanel({ entries, gitSuivi = [], currentWords = 0, totalWordGoal = null }: ProgressChartPanelProps) {
  if (entries.length === 0 && gitSuivi.length === 0) {
    return (
      <p className="empty-msg">Aucune donnée dans suivi_livre.csv. Enregistrez un snapshot depuis le tableau de bord.</p>
    );
  }
  return (
    <div className="progress-chart-panel">
      <WindowStatsGrid suivi={entries} gitSuivi={gitSuivi} currentWords={currentWords} />
      <h4 className="chart-section-title">Progression cumulative</h4>
      <CumulativeChart suivi={entries} gitSuivi={gitSuivi} totalWordGoal={totalWordGoal} />
      <GoalEstimatesBlock suivi={entries} gitSuivi={gitSuivi} currentWords={currentWords} totalWordGoal={totalWordGoal} />
      <h4 className="chart-section-title">Sessions de rédaction</h4>
      <SessionsChart suivi={entries} gitSuivi={gitSuivi} />
    </div>
  );
}

interface LogProps {
  suivi: readonly SuiviRow[];
  gitSuivi: readonly GitSuiviRow[];
}

export function WindowStatsGrid({ suivi, gitSuivi, currentWords }: LogProps & { currentWords: number }) {
  const deltas = windowDeltas(suivi, gitSuivi, currentWords);
  return (
    <div className="window-stats-grid">
      {deltas.map((window) => (
        <div key={window.label} className="window-stat-card">
          <div className="window-stat-label">{window.label}</div>
          <div className={`window-stat-value${window.deltaWords > 0 ? " positive" : ""}`}>
            +{formatFrench(window.deltaWords)}
          </div>
          <div className="window-stat-unit">mots</div>
        </div>
      ))}
    </div>
  );
}

const axisTicks = { color: CHART_TICK_COLOUR };

/** The cumulative chart of a timeline: counts, least-squares trend and, with a goal, the goal line. */
export function cumulativeChartConfig(
  timeline: readonly TimelinePoint[],
  trendLine: readonly (number | null)[],
  goal: number | null,
): ChartConfiguration<"line"> {
  const withYear = timeline.length > 60;
  const labels = timeline.map((point) =>
    formatDateText(point.date, "fr-FR", withYear ? { day: "2-digit", month: "short", year: "2-digit" } : { day: "2-digit", month: "short" }),
  );
  const datasets: ChartConfiguration<"line">["data"]["datasets"] = [
    {
      label: "Mots (total)",
      data: timeline.map((point) => point.mots),
      borderColor: "#6366f1",
      backgroundColor: "rgba(99,102,241,0.12)",
      fill: true,
      tension: 0.3,
      pointRadius: timeline.length > 100 ? 0 : 2,
    },
    {
      label: "Tendance",
      data: [...trendLine],
      borderColor: "rgba(148,163,184,0.6)",
      borderDash: [6, 4],
      fill: false,
      tension: 0,
      pointRadius: 0,
    },
  ];
  if (goal) {
    datasets.push({
      label: "Objectif",
      data: timeline.map(() => goal),
      borderColor: "rgba(16,185,129,0.5)",
      borderDash: [3, 3],
      pointRadius: 0,
      fill: false,
    });
  }
  return {
    type: "line",
    data: { labels, datasets },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      interaction: { mode: "index", intersect: false },
      plugins: {
        legend: { labels: { color: CHART_TICK_COLOUR, boxWidth: 14, font: { size: 11 } } },
        tooltip: { mode: "index", intersect: false },
      },
      scales: {
        x: { ticks: { ...axisTicks, maxTicksLimit: 12, font: { size: 10 } }, grid: { color: CHART_GRID_COLOUR } },
        y: {
          // Words come whole: no tick between two counts.
          ticks: { ...axisTicks, precision: 0, callback: (value) => formatFrench(Number(value)) },
          grid: { color: CHART_GRID_COLOUR },
        },
      },
    },
  };
}

export function CumulativeChart({ suivi, gitSuivi, totalWordGoal }: LogProps & { totalWordGoal: number | null }) {
  const config = useMemo(() => {
    const { timeline, trendLine } = cumulativeTrend(suivi, gitSuivi);
    return timeline.length === 0 ? null : cumulativeChartConfig(timeline, trendLine, totalWordGoal);
  }, [suivi, gitSuivi, totalWordGoal]);
  const canvas = useChart(config);
  if (!config) return null;
  return (
    <div className="chart-wrap">
      <canvas ref={canvas} />
    </div>
  );
}

function EstimateCard({ label, estimate, goalReached }: { label: string; estimate: RateEstimate; goalReached: boolean }) {
  let outcome;
  if (estimate.daysToGoal !== null && estimate.estimatedDate !== null) {
    outcome = (
      <div className="goal-estimate-date">
        Dans {formatFrench(estimate.daysToGoal)} j — <strong>{estimate.estimatedDate}</strong>
      </div>
    );
  } else if (estimate.ratePerDay > 0 && goalReached) {
    outcome = <div className="goal-estimate-date positive">Objectif déjà atteint ✓</div>;
  } else {
    outcome = <div className="goal-estimate-date muted">Pas assez de données</div>;
  }
  return (
    <div className="goal-estimate-card">
      <div className="goal-estimate-label">{label}</div>
      <div className="goal-estimate-rate">{formatFrench(estimate.ratePerDay)} mots / j</div>
      {outcome}
    </div>
  );
}

export function GoalEstimatesBlock({
  suivi,
  gitSuivi,
  currentWords,
  totalWordGoal,
}: LogProps & { currentWords: number; totalWordGoal: number | null }) {
  if (!totalWordGoal) return null;
  const { thisWeek, thisYear } = goalEstimates(suivi, gitSuivi, currentWords, totalWordGoal);
  const goalReached = currentWords >= totalWordGoal;
  return (
    <div className="goal-estimates">
      <div className="goal-estimates-title">Estimation pour atteindre {formatFrench(totalWordGoal)} mots</div>
      <div className="goal-estimates-grid">
        <EstimateCard label="Rythme de cette semaine" estimate={thisWeek} goalReached={goalReached} />
        <EstimateCard label="Rythme de cette année" estimate={thisYear} goalReached={goalReached} />
      </div>
    </div>
  );
}

/** The mean words of the sessions. */
export function sessionMean(sessions: readonly WritingSession[]): number {
  return sessions.length === 0 ? 0 : sessions.reduce((sum, session) => sum + session.words, 0) / sessions.length;
}

export function sessionsChartConfig(sessions: readonly WritingSession[]): ChartConfiguration<"bar"> {
  const mean = sessionMean(sessions);
  return {
    type: "bar",
    data: {
      labels: sessions.map((session) => session.label),
      datasets: [
        {
          label: "Mots écrits",
          data: sessions.map((session) => session.words),
          backgroundColor: sessions.map((session) =>
            session.words >= mean ? "rgba(99,102,241,0.75)" : "rgba(99,102,241,0.35)",
          ),
          borderColor: "#6366f1",
          borderWidth: 1,
          borderRadius: 3,
        },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: {
        legend: { display: false },
        tooltip: { callbacks: { label: (item) => `${formatFrench(Number(item.raw))} mots` } },
      },
      scales: {
        x: { ticks: { ...axisTicks, font: { size: 10 }, maxRotation: 45 }, grid: { display: false } },
        y: {
          // Words come whole: no tick between two counts.
          ticks: { ...axisTicks, precision: 0, callback: (value) => formatFrench(Number(value)) },
          grid: { color: CHART_GRID_COLOUR },
        },
      },
    },
  };
}

export function SessionsChart({ suivi, gitSuivi }: LogProps) {
  const sessions = useMemo(() => writingSessions(suivi, gitSuivi), [suivi, gitSuivi]);
  const config = useMemo(() => (sessions.length === 0 ? null : sessionsChartConfig(sessions)), [sessions]);
  const canvas = useChart(config);
  if (!config) return null;
  return (
    <>
      <div className="chart-wrap">
        <canvas ref={canvas} />
      </div>
      <p className="panel-hint">Moyenne par session : {formatFrench(Math.round(sessionMean(sessions)))} mots</p>
    </>
  );
}
