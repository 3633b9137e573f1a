/**
 * The goals view: the book's counts against its goals, words per day, the burn-up of the
 * writing period, the forms that edit the goals (in book_meta.org and in the manuscript's
 * drawers) and the progress charts.
 */
import { useMemo, useState } from "react";
import type { ChartConfiguration, TooltipItem } from "chart.js";
import { useI18n, type Translate } from "../i18n";
import { useBook, useBookStore } from "../book/BookContext";
import { flattenSections, parseSections, readGoals, sectionWordCount, setSectionWordGoal, writeGoals, type Section } from "../book/org";
import { CHART_GRID_COLOUR, CHART_TICK_COLOUR, useChart } from "./chartSetup";
import { formatDateText } from "./dates";
import { GoalBar } from "./GoalBar";
import { DEFAULT_GOAL_RANGE, GOAL_RANGES, numberLocale, parseGoalInput, type GoalRange } from "./goals";
import { ProgressChartPanel } from "./ProgressChartPanel";
import {
  dailyWordSeries,
  periodDailyTarget,
  periodProgress,
  periodProgressSeries,
  wordsLast24h,
  type DailyWords,
  type PeriodDay,
} from "./statistics";
import "./stats.css";

type GeneralGoals = Parameters<typeof writeGoals>[1];

const axes = {
  x: { ticks: { color: CHART_TICK_COLOUR, maxRotation: 0, autoSkip: true, maxTicksLimit: 12 }, grid: { color: CHART_GRID_COLOUR } },
  // Words come whole: no tick between two counts.
  y: { beginAtZero: true, ticks: { color: CHART_TICK_COLOUR, precision: 0 }, grid: { color: CHART_GRID_COLOUR } },
};

// What both goal charts share: their look, and a tooltip that tells a day without data from
// a day without words.
function chartOptions(t: Translate, format: (n: number) => string) {
  return {
    responsive: true,
    maintainAspectRatio: false,
    animation: false as const,
    plugins: {
      legend: { labels: { color: CHART_TICK_COLOUR } },
      tooltip: {
        callbacks: {
          label: (item: TooltipItem<"bar" | "line">) =>
            item.raw === null || item.raw === undefined ? t("goals.noData") : `${item.dataset.label ?? ""} : ${format(Number(item.raw))}`,
        },
      },
    },
    scales: axes,
  };
}

// The target drawn over a chart: a thin dashed line without points.
function targetLine(label: string, data: number[]) {
  return { label, data, borderColor: "rgba(234,179,8,0.9)", borderDash: [6, 4], borderWidth: 1.5, pointRadius: 0, fill: false };
}

export function dailyChartConfig(
  days: readonly DailyWords[],
  dailyTarget: number | null,
  t: Translate,
  format: (n: number) => string,
): ChartConfiguration<"bar" | "line"> {
  const datasets: ChartConfiguration<"bar" | "line">["data"]["datasets"] = [
    {
      type: "bar",
      label: t("goals.wordsWritten"),
      data: days.map((day) => day.words),
      backgroundColor: days.map((day) =>
        day.words !== null && day.words < 0
          ? "rgba(239,68,68,0.6)"
          : dailyTarget !== null && day.words !== null && day.words >= dailyTarget
            ? "rgba(16,185,129,0.75)"
            : "rgba(99,102,241,0.7)",
      ),
      borderRadius: 3,
    },
  ];
  if (dailyTarget !== null) {
    datasets.push({ type: "line", ...targetLine(t("goals.dayGoal"), days.map(() => Math.round(dailyTarget))) });
  }
  return {
    type: "bar",
    data: { labels: days.map((day) => day.label), datasets },
    options: chartOptions(t, format),
  };
}

export function burnUpChartConfig(days: readonly PeriodDay[], t: Translate, format: (n: number) => string): ChartConfiguration<"line"> {
  return {
    type: "line",
    data: {
      labels: days.map((day) => day.label),
      datasets: [
        {
          label: t("goals.writtenSinceStart"),
          data: days.map((day) => day.written),
          borderColor: "rgba(99,102,241,0.95)",
          backgroundColor: "rgba(99,102,241,0.15)",
          fill: true,
          tension: 0.2,
          pointRadius: 0,
        },
        targetLine(t("goals.idealPace"), days.map((day) => day.ideal)),
      ],
    },
    options: chartOptions(t, format),
  };
}

function ChartBox({ config }: { config: ChartConfiguration<"bar" | "line"> | ChartConfiguration<"line"> }) {
  const canvas = useChart(config as ChartConfiguration);
  return (
    <div className="goals-chart">
      <canvas ref={canvas} />
    </div>
  );
}

export function GoalsView() {
  const { t, lang } = useI18n();
  const { bookMetaContent, livreContent, wordCount, suiviEntries, gitSuiviEntries } = useBook();
  const { saveBookMeta, setFileContent, setCurrentView } = useBookStore();
  const [range, setRange] = useState<GoalRange>(DEFAULT_GOAL_RANGE);
  const numbers = useMemo(() => new Intl.NumberFormat(numberLocale(lang)), [lang]);
  const format = (n: number) => numbers.format(n);

  const goals = useMemo(() => readGoals(bookMetaContent, livreContent), [bookMetaContent, livreContent]);
  const parts = useMemo(
    () => flattenSections(parseSections(livreContent)).filter((section) => section.level >= 2),
    [livreContent],
  );
  const { totalWordGoal, periodStart, periodEnd, periodWordGoal } = goals;
  const periodSet = !!periodStart && !!periodEnd && periodWordGoal !== null;

  const last24 = useMemo(() => wordsLast24h(suiviEntries, wordCount, gitSuiviEntries), [suiviEntries, wordCount, gitSuiviEntries]);
  const period = useMemo(
    () => periodProgress(suiviEntries, wordCount, periodStart, periodEnd),
    [suiviEntries, wordCount, periodStart, periodEnd],
  );
  // Dates that cannot be read give no finite target: then there is no daily target at all.
  const dailyTarget = periodSet ? periodDailyTarget(periodStart!, periodEnd!, periodWordGoal!) : null;
  const days = useMemo(
    () => dailyWordSeries(suiviEntries, gitSuiviEntries, wordCount, range),
    [suiviEntries, gitSuiviEntries, wordCount, range],
  );
  const activeDays = days.filter((day) => (day.words ?? 0) > 0).length;
  const total = days.reduce((sum, day) => sum + Math.max(0, day.words ?? 0), 0);
  const best = days.reduce<DailyWords | null>(
    (found, day) => (day.words !== null && day.words > 0 && (!found || day.words > (found.words ?? 0)) ? day : found),
    null,
  );
  const burnUp = useMemo(
    () =>
      periodSet ? periodProgressSeries(suiviEntries, gitSuiviEntries, wordCount, periodStart!, periodEnd!, periodWordGoal!) : [],
    [periodSet, suiviEntries, gitSuiviEntries, wordCount, periodStart, periodEnd, periodWordGoal],
  );
  const dailyConfig = useMemo(() => dailyChartConfig(days, dailyTarget, t, format), [days, dailyTarget, t, numbers]);
  const burnUpConfig = useMemo(() => (burnUp.length > 0 ? burnUpChartConfig(burnUp, t, format) : null), [burnUp, t, numbers]);

  // Only the goal the author changed is written: the drawer's other lines stay as the file has them.
  const writeGeneral = (change: Partial<GeneralGoals>) => saveBookMeta(writeGoals(bookMetaContent, change));
  const writeSectionGoal = (section: Section, text: string) => {
    setFileContent("livre", setSectionWordGoal(livreContent, section, parseGoalInput(text)));
  };
  const localDate = (text: string) => formatDateText(text, numberLocale(lang), { year: "numeric", month: "numeric", day: "numeric" });

  return (
    <div className="goals-view">
      <div className="view-header">
        <h2>{t("goals.title")}</h2>
        <div className="view-header-actions">
          <button type="button" className="btn secondary" onClick={() => setCurrentView("dashboard")}>
            {t("goals.dashboard")}
          </button>
        </div>
      </div>

      <div className="stats-grid">
        <div className="stat-card">
          <div className="stat-label">{t("goals.totalWords")}</div>
          <div className="stat-value">{format(wordCount)}</div>
          {totalWordGoal !== null && (
            <GoalBar
              ratio={wordCount / totalWordGoal}
              caption={t("goals.ofGoal", { pct: Math.round((wordCount / totalWordGoal) * 100), goal: format(totalWordGoal) })}
            />
          )}
        </div>
        <div className="stat-card">
          <div className="stat-label">{t("goals.last24h")}</div>
          <div className="stat-value">+{format(last24)}</div>
          {dailyTarget !== null && (
            <GoalBar ratio={last24 / dailyTarget} caption={t("goals.dailyGoal", { n: format(Math.round(dailyTarget)) })} />
          )}
        </div>
        <div className="stat-card">
          <div className="stat-label">{t("goals.period")}</div>
          <div className="stat-value">{periodSet ? format(period.written) : "—"}</div>
          {periodSet && (
            <GoalBar
              ratio={period.written / periodWordGoal!}
              caption={
                t("goals.periodCaption", { goal: format(periodWordGoal!) }) +
                (period.daysLeft !== null ? ` · ${t("goals.daysLeft", { n: period.daysLeft })}` : "")
              }
            />
          )}
        </div>
        <div className="stat-card">
          <div className="stat-label">{t("goals.overDays", { n: range })}</div>
          <div className="stat-value">+{format(total)}</div>
          <div className="goal-caption">
            {t("goals.activeDays", { n: activeDays })}
            {best && ` · ${t("goals.record", { n: format(best.words ?? 0), day: best.label })}`}
          </div>
        </div>
      </div>

      <section className="dashboard-panel">
        <div className="goals-panel-head">
          <h3>{t("goals.perDay")}</h3>
          <div className="goals-range" role="group" aria-label={t("goals.rangeLabel")}>
            {GOAL_RANGES.map((n) => (
              <button
                key={n}
                type="button"
                className={`btn small ${n === range ? "primary" : "secondary"}`}
                aria-pressed={n === range}
                onClick={() => setRange(n)}
              >
                {n === 365 ? t("goals.rangeYear") : t("goals.rangeDays", { n })}
              </button>
            ))}
          </div>
        </div>
        <ChartBox config={dailyConfig} />
      </section>

      {periodSet && burnUpConfig && (
        <section className="dashboard-panel">
          <h3>{t("goals.periodRange", { start: localDate(periodStart!), end: localDate(periodEnd!) })}</h3>
          <ChartBox config={burnUpConfig} />
        </section>
      )}

      <section className="dashboard-panel">
        <h3>{t("goals.edit")}</h3>
        <div className="goals-edit-grid">
          <label>
            <span className="field-label">{t("goals.totalGoal")}</span>
            <input
              type="number"
              min={0}
              placeholder="—"
              name="totalWordGoal"
              value={totalWordGoal ?? ""}
              onChange={(event) => writeGeneral({ totalWordGoal: parseGoalInput(event.target.value) })}
            />
          </label>
          <label>
            <span className="field-label">{t("goals.periodStart")}</span>
            <input
              type="date"
              name="periodStart"
              value={periodStart ?? ""}
              onChange={(event) => writeGeneral({ periodStart: event.target.value || null })}
            />
          </label>
          <label>
            <span className="field-label">{t("goals.periodEnd")}</span>
            <input
              type="date"
              name="periodEnd"
              value={periodEnd ?? ""}
              onChange={(event) => writeGeneral({ periodEnd: event.target.value || null })}
            />
          </label>
          <label>
            <span className="field-label">{t("goals.periodGoal")}</span>
            <input
              type="number"
              min={0}
              placeholder="—"
              name="periodWordGoal"
              value={periodWordGoal ?? ""}
              onChange={(event) => writeGeneral({ periodWordGoal: parseGoalInput(event.target.value) })}
            />
          </label>
        </div>
        {dailyTarget !== null && <p className="panel-hint">{t("goals.perDayHint", { n: format(Math.round(dailyTarget)) })}</p>}
      </section>

      <section className="dashboard-panel">
        <h3>{t("goals.sections")}</h3>
        {parts.length === 0 ? (
          <p className="empty-msg">{t("goals.noSections")}</p>
        ) : (
          <div className="goals-sections">
            {parts.map((section) => {
              const goal = goals.sectionGoals[section.title] ?? null;
              const words = sectionWordCount(section);
              return (
                <div key={`${section.lineStart}:${section.rawTitle}`} className="goals-section-row" style={{ paddingLeft: `${section.level - 2}rem` }}>
                  <span className="goals-section-title" title={section.title}>
                    {section.title || t("goals.untitled")}
                  </span>
                  <span className="goals-section-progress">
                    {goal !== null ? (
                      <GoalBar ratio={words / goal} caption={`${format(words)} / ${format(goal)}`} />
                    ) : (
                      t("goals.words", { n: format(words) })
                    )}
                  </span>
                  <input
                    className="section-goal-input"
                    type="number"
                    min={0}
                    placeholder={t("goals.goalPlaceholder")}
                    value={goal ?? ""}
                    onChange={(event) => writeSectionGoal(section, event.target.value)}
                  />
                </div>
              );
            })}
          </div>
        )}
        <p className="panel-hint tiny">{t("goals.savedIn")}</p>
      </section>

      <section className="dashboard-panel">
        <h3>{t("goals.overall")}</h3>
        <ProgressChartPanel
          entries={suiviEntries}
          gitSuivi={gitSuiviEntries}
          currentWords={wordCount}
          totalWordGoal={totalWordGoal}
        />
      </section>
    </div>
  );
}
