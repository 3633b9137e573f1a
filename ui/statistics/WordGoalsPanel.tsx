/**
 * The sidebar's goals block: always on screen, so it reads only the settings file and the
 * settled counts, never the manuscript: typing costs it nothing that grows with the book.
 */
import { useMemo, type KeyboardEvent } from "react";
import { useI18n } from "../i18n";
import { useBookFields, useBookStore } from "../book/BookContext";
import { readGoals } from "../book/org";
import { isActivePeriod, periodRing } from "./goals";
import { PeriodGoalRing } from "./PeriodGoalRing";
import { wordsLast24h } from "./statistics";
import "./stats.css";

export function WordGoalsPanel() {
  const { t } = useI18n();
  const { bookMetaContent, wordCount, suiviEntries, gitSuiviEntries, currentView } = useBookFields("bookMetaContent", "wordCount", "suiviEntries", "gitSuiviEntries", "currentView");
  const { setCurrentView } = useBookStore();
  // Section goals live in the manuscript and are not shown here: the manuscript is not read.
  const goals = useMemo(() => readGoals(bookMetaContent, ""), [bookMetaContent]);
  const last24 = useMemo(
    () => wordsLast24h(suiviEntries, wordCount, gitSuiviEntries),
    [suiviEntries, wordCount, gitSuiviEntries],
  );
  const { periodStart, periodEnd, periodWordGoal, totalWordGoal } = goals;
  const active = isActivePeriod(periodStart, periodEnd, periodWordGoal);
  const ring = active ? periodRing(last24, periodStart!, periodEnd!, periodWordGoal!) : null;
  const open = () => setCurrentView("goals");
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };
  return (
    <div
      className={`word-goals-panel clickable${currentView === "goals" ? " active" : ""}`}
      role="button"
      tabIndex={0}
      title={t("goals.sidebarTitle")}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      {ring && (
        <div className="period-goal-ring-row">
          <PeriodGoalRing ratio={ring.ratio} words24h={last24} dailyTarget={ring.dailyTarget} />
          <div className="period-goal-ring-meta">
            <div className="stat-line highlight">{t("goals.sidebar24h", { n: last24.toLocaleString() })}</div>
            <div className="stat-line small">
              {t("goals.sidebarDaily", { n: Math.round(ring.dailyTarget ?? 0).toLocaleString() })}
            </div>
          </div>
        </div>
      )}
      <div className="stat-line">
        <strong>{wordCount.toLocaleString()}</strong> {t("goals.sidebarTotal")}
      </div>
      {!ring && <div className="stat-line small">{t("goals.sidebar24h", { n: last24.toLocaleString() })}</div>}
      {totalWordGoal !== null && (
        <div className="stat-line small">
          {t("goals.sidebarTotalGoal", {
            pct: Math.round((wordCount / totalWordGoal) * 100),
            count: wordCount.toLocaleString(),
            goal: totalWordGoal.toLocaleString(),
          })}
        </div>
      )}
      <div className="goals-open-hint">{t("goals.sidebarOpen")}</div>
    </div>
  );
}
